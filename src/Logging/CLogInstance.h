#pragma once

#include "Logging/CLoggingIf.h"
#include "Logging/internal_logging.h"

#include <windows.h>

#include <atomic>

namespace ETWLogging {

// The process's logging holder: one logger, or none when it could not be made,
// and the handler through which the utility library's messages reach that
// logger. Created by the first log call, destroyed when the library is
// unloaded.
class CLogInstance {
public:
    CLogInstance() = default;
    CLogInstance(const CLogInstance&) = delete;
    CLogInstance& operator=(const CLogInstance&) = delete;
    // Unregisters the handler it registered, then destroys the logger (not
    // released): no utility message reaches a logger that is being destroyed.
    ~CLogInstance();

    CLoggingIf* Logger() const noexcept { return logger_.load(std::memory_order_acquire); }

    // Takes ownership of logger and destroys the one held before.
    void SetLogger(CLoggingIf* logger) noexcept;

    // Takes ownership of logger and hands the one held before to the caller.
    [[nodiscard]] CLoggingIf* ExchangeLogger(CLoggingIf* logger) noexcept;

    // Registers handler with the utility library's logger and keeps it only
    // when that succeeds. The registration's result.
    DWORD AttachHandler(Basalt::ILoggingHandler* handler);
    // The handler this instance registered; null when none.
    Basalt::ILoggingHandler* Handler() const noexcept { return handler_.load(std::memory_order_acquire); }

private:
    std::atomic<CLoggingIf*> logger_{nullptr};
    std::atomic<Basalt::ILoggingHandler*> handler_{nullptr};
};

// The process-wide instance. The first call creates it, and its logger through
// the default builder, exactly once; later calls ignore their arguments. Null
// when the holder cannot be allocated. A call made while the first one is
// still building never waits: it gets the instance without a logger (or null)
// at once, so a log call from the code that makes the logger is dropped.
CLogInstance* GetLogInstance(ULONGLONG factoryContext, const wchar_t* applicationName, HMODULE module,
                             const wchar_t* componentName, DWORD mechanismFlag);

// The instance as far as it has been built; null before the first log call.
// Never builds it.
CLogInstance* ExistingLogInstance() noexcept;

// GetLogInstance with the values of the process's LogContext.
CLogInstance* GetLogInstanceFromContext();

// Replaces the process's logger (test seam: tests capture records this way).
// Creates the instance first if needed. Returns the logger held before, which
// the caller then owns; null when there was none.
[[nodiscard]] CLoggingIf* ReplaceLogger(CLoggingIf* logger);

}  // namespace ETWLogging
