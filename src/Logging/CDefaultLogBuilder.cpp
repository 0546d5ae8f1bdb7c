/*
 * Builds and initialises the process's logger. CreateLogger checks the output slot and the names,
 * and ChooseMechanism picks file or event tracing from the caller's flag, a config reader or the
 * registry. The factory then makes the object, InitializeLogger prepares it, and it is handed out
 * with a reference taken. Instance gives the one shared builder.
 */
#include "Logging/CDefaultLogBuilder.h"

#include "Logging/CETWLogging.h"
#include "Logging/CLogging.h"
#include "registry/ScrambledValue.h"
#include "wrappers/UniqueHandle.h"

namespace ETWLogging {

std::unique_ptr<CLoggingIf> MakeFileLogger()
{
    return std::make_unique<CLogging>();
}

std::unique_ptr<CLoggingIf> MakeEventTracingLogger()
{
    return std::make_unique<CETWLogging>();
}

std::unique_ptr<CLoggingIf> MakeLogger(DWORD mechanism)
{
    // Only kMechanismFile selects the file logger, so a stored mechanism of 7 still yields event
    // tracing.
    return mechanism == kMechanismFile ? MakeFileLogger() : MakeEventTracingLogger();
}

namespace {

bool GivenButEmpty(const wchar_t* text)
{
    return text != nullptr && text[0] == L'\0';
}

DWORD InitializeLogger(CLoggingIf& logger, ULONGLONG context, const wchar_t* applicationName, HMODULE module,
                       const wchar_t* componentName)
{
    // Loggers with the extended interface get the context first. If InitializeEx fails, plain
    // Initialize is tried without the context.
    if (auto* extended = dynamic_cast<CLoggingIf_ex*>(&logger)) {
        if (extended->InitializeEx(context, applicationName, module, componentName, nullptr) == 0) {
            return 0;
        }
    }
    return logger.Initialize(applicationName, module, componentName, nullptr);
}

}  // namespace

CDefaultLogBuilder::CDefaultLogBuilder(LoggerFactory factory) : factory_(std::move(factory)) {}

DWORD CDefaultLogBuilder::ChooseMechanism(DWORD mechanismFlag, LoggingConfigReaderIf* reader)
{
    if (mechanismFlag == kMechanismFile) {
        return kMechanismFile;
    }
    DWORD mechanism = kMechanismEventTracing;
    // A given reader replaces the registry entirely. The mechanism starts at the event-tracing
    // default before ReadDword sees it.
    if (reader != nullptr) {
        reader->ReadDword(kLoggingMechanismValue, mechanism);
        return mechanism;
    }
    Tessel::UniqueKey key;
    // KEY_WOW64_64KEY reads the 64-bit registry view even from a 32-bit process. A missing key
    // keeps event tracing.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLoggingKeyPath, 0, KEY_READ | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS) {
        return kMechanismEventTracing;
    }
    // Only a scrambled value counts; a plain one leaves the default.
    Basalt::ReadScrambledDword(key.get(), kLoggingMechanismValue, mechanism);
    return mechanism;
}

bool CDefaultLogBuilder::CreateLogger(const wchar_t* applicationName, HMODULE module, const wchar_t* componentName,
                                      DWORD mechanismFlag, CLoggingIf** out, LoggingConfigReaderIf* reader)
{
    return CreateLogger(0, applicationName, module, componentName, mechanismFlag, out, reader);
}

bool CDefaultLogBuilder::CreateLogger(ULONGLONG context, const wchar_t* applicationName, HMODULE module,
                                      const wchar_t* componentName, DWORD mechanismFlag, CLoggingIf** out,
                                      LoggingConfigReaderIf* reader)
{
    // Names may be null but not empty. *out must be null, so an existing logger pointer is never
    // overwritten.
    if (out == nullptr || *out != nullptr || GivenButEmpty(applicationName) || GivenButEmpty(componentName)) {
        return false;
    }
    std::unique_ptr<CLoggingIf> logger = factory_(ChooseMechanism(mechanismFlag, reader));
    // On failure the unique_ptr destroys the logger and *out stays null.
    if (!logger || InitializeLogger(*logger, context, applicationName, module, componentName) != 0) {
        return false;
    }
    *out = logger.release();
    (*out)->AddRef();
    return true;
}

CDefaultLogBuilder& CDefaultLogBuilder::Instance()
{
    static CDefaultLogBuilder builder;
    return builder;
}

}  // namespace ETWLogging
