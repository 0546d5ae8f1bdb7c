#pragma once

#include "Logging/CLogBuilderIf.h"

#include <functional>
#include <memory>

namespace ETWLogging {

// Which logger the process gets: 1 is the file logger, anything else the
// event-tracing logger.
constexpr DWORD kMechanismFile = 1;
constexpr DWORD kMechanismEventTracing = 0;

// The registry key and value that choose the mechanism.
constexpr const wchar_t* kLoggingKeyPath = L"SOFTWARE\\Zelvora\\Logging";
constexpr const wchar_t* kLoggingMechanismValue = L"Logging Mechanism";

// Constructors of the two loggers. The event-tracing one returns null while
// that logger is not part of the build; the builder then makes no logger and
// records are dropped.
std::unique_ptr<CLoggingIf> MakeFileLogger();
std::unique_ptr<CLoggingIf> MakeEventTracingLogger();

// The logger object for a mechanism, not yet initialised: the one place that
// maps a mechanism to a logger.
std::unique_ptr<CLoggingIf> MakeLogger(DWORD mechanism);

class CDefaultLogBuilder : public CLogBuilderIf_ex {
public:
    using LoggerFactory = std::function<std::unique_ptr<CLoggingIf>(DWORD mechanism)>;

    // factory makes the logger object for the chosen mechanism (MakeLogger
    // unless a test gives another).
    explicit CDefaultLogBuilder(LoggerFactory factory = &MakeLogger);

    bool CreateLogger(const wchar_t* applicationName, HMODULE module, const wchar_t* componentName,
                      DWORD mechanismFlag, CLoggingIf** out, LoggingConfigReaderIf* reader) override;
    bool CreateLogger(ULONGLONG context, const wchar_t* applicationName, HMODULE module,
                      const wchar_t* componentName, DWORD mechanismFlag, CLoggingIf** out,
                      LoggingConfigReaderIf* reader) override;

    // The mechanism the flag, the reader or the registry asks for.
    static DWORD ChooseMechanism(DWORD mechanismFlag, LoggingConfigReaderIf* reader);

    // The process's one builder; created on first use, kept until unload.
    static CDefaultLogBuilder& Instance();

private:
    LoggerFactory factory_;
};

}  // namespace ETWLogging
