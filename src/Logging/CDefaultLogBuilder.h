#pragma once

#include "Logging/CLogBuilderIf.h"

#include <memory>

namespace ETWLogging {

// Which logger the process gets: 1 is the file logger, anything else the
// event-tracing logger.
constexpr DWORD kMechanismFile = 1;
constexpr DWORD kMechanismEventTracing = 0;

// The registry key and value that choose the mechanism.
constexpr const wchar_t* kLoggingKeyPath = L"SOFTWARE\\Zelvora\\Logging";
constexpr const wchar_t* kLoggingMechanismValue = L"Logging Mechanism";

// Constructors of the two loggers. Each returns null while its logger is not
// part of the build; the factory then makes no logger and records are dropped.
std::unique_ptr<CLoggingIf> MakeFileLogger();
std::unique_ptr<CLoggingIf> MakeEventTracingLogger();

class CDefaultLogBuilder : public CLogBuilderIf_ex {
public:
    bool CreateLogger(const wchar_t* applicationName, HMODULE module, const wchar_t* componentName,
                      DWORD mechanismFlag, CLoggingIf** out, LoggingConfigReaderIf* reader) override;
    bool CreateLogger(ULONGLONG context, const wchar_t* applicationName, HMODULE module,
                      const wchar_t* componentName, DWORD mechanismFlag, CLoggingIf** out,
                      LoggingConfigReaderIf* reader) override;

    // The mechanism the flag, the reader or the registry asks for.
    static DWORD ChooseMechanism(DWORD mechanismFlag, LoggingConfigReaderIf* reader);

    // The process's one builder; created on first use, kept until unload.
    static CDefaultLogBuilder& Instance();
};

}  // namespace ETWLogging
