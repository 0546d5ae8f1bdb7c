#pragma once

#include "Logging/internal_logging.h"

namespace ETWLogging {

// Hands the utility library's messages to the process's logger: levels 0 and
// 1 as Normal, 2 as Error, any other as Warning. It asks the logger for no
// level filter (the event-tracing logger applies its own). Messages that come
// before the log instance exists are dropped; it never creates the instance.
class CBasaltLogHandler : public Basalt::ILoggingHandler {
public:
    void Handle(DWORD level, const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* text) override;

    // The process's one handler; stateless, lives until the process ends.
    static CBasaltLogHandler& Instance() noexcept;
};

}  // namespace ETWLogging
