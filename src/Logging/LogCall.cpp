/*
 * Front end that turns a log call into a record for the instance's logger. Each path first
 * requires a logger and a successful RegisterProvider. An extended logger receives the finished
 * text through LogEx; any other logger receives it through Log. Formatted text is cut before it is
 * sent, and LogExText further bounds it in a fixed stack buffer. The detail functions serve the
 * QLOG macros, which check the level before anything is formatted.
 */
#include "Logging/LogCall.h"

#include "Logging/FunctionName.h"
#include "Logging/LogFormat.h"

#include <algorithm>
#include <cwchar>

namespace ETWLogging {

DWORD detail::SendText(CLoggingIf& logger, LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                       const wchar_t* text)
{
    // The extended interface is chosen by a runtime type check; the plain Log takes the level
    // after the line, not first.
    if (auto* extended = dynamic_cast<CLoggingIf_ex*>(&logger)) {
        return extended->LogEx(level, file, function, line, text);
    }
    return logger.Log(file, function, line, level, text);
}

namespace {

// The text of a record: formatted, and cut to 2080 characters when it is
// longer than 4160.
std::wstring FormatRecordV(const wchar_t* format, va_list args)
{
    std::wstring text = FormatV(format, args);
    // Texts up to 4160 characters pass whole; a 5000-character text is cut to its first 2080,
    // while a 3000-character one is kept.
    if (text.size() > kLogPrintfLimitChars) {
        text.resize(kLogExTextChars);
    }
    return text;
}

DWORD VLogPrintf(CLogInstance* instance, LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                 const wchar_t* format, va_list args)
{
    CLoggingIf* logger = instance != nullptr ? instance->Logger() : nullptr;
    if (logger == nullptr) {
        return kErrorNoLogger;
    }
    // A non-zero registration result is returned as is, and nothing is formatted.
    if (const DWORD registered = logger->RegisterProvider(); registered != 0) {
        return registered;
    }
    // Allocation failures while formatting are reported as an out-of-memory result rather than
    // escaping to the caller.
    try {
        const std::wstring text = FormatRecordV(format, args);
        return detail::SendText(*logger, level, file, function, line, text.c_str());
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

}  // namespace

DWORD LogPrintf(CLogInstance* instance, LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const DWORD result = VLogPrintf(instance, level, file, function, line, format, args);
    va_end(args);
    return result;
}

DWORD LogText(CLogInstance* instance, LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
              const wchar_t* text)
{
    CLoggingIf* logger = instance != nullptr ? instance->Logger() : nullptr;
    if (logger == nullptr) {
        return kErrorNoLogger;
    }
    if (const DWORD registered = logger->RegisterProvider(); registered != 0) {
        return registered;
    }
    // For an extended logger, the text goes to LogEx literally and the result is always 0.
    if (auto* extended = dynamic_cast<CLoggingIf_ex*>(logger)) {
        LogExText(extended, level, file, function, line, text);
        return 0;
    }
    return LogPrintf(instance, level, file, function, line, text);
}

void LogExText(CLoggingIf_ex* logger, LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
               const wchar_t* text)
{
    // The level is checked here again, because LogText calls this function without asking first.
    if (logger == nullptr || !logger->IsLevelEnabled(level)) {
        return;
    }
    wchar_t buffer[kLogExTextChars];
    // At most 2079 characters are copied so the terminator fits; a null text is sent as an empty
    // string.
    const size_t length = text != nullptr ? std::min(std::wcslen(text), kLogExTextChars - 1) : 0;
    std::copy_n(text != nullptr ? text : L"", length, buffer);
    buffer[length] = L'\0';
    logger->LogEx(level, file, function, line, buffer);
}

namespace detail {

CLogInstance* ReadyInstance()
{
    CLogInstance* instance = GetLogInstanceFromContext();
    CLoggingIf* logger = instance != nullptr ? instance->Logger() : nullptr;
    // Registration is attempted on each call; any failure makes the call drop the record silently.
    if (logger == nullptr || logger->RegisterProvider() != 0) {
        return nullptr;
    }
    return instance;
}

void LogFormatted(LogLevel level, const CallSite& site, DWORD line, const wchar_t* format, ...)
{
    CLogInstance* instance = ReadyInstance();
    if (instance == nullptr) {
        return;
    }
    va_list args;
    // The argument list is consumed by exactly one of the two branches below.
    va_start(args, format);
    if (auto* extended = dynamic_cast<CLoggingIf_ex*>(instance->Logger())) {
        try {
            const std::wstring text = FormatRecordV(format, args);
            LogExText(extended, level, site.file(), site.function(), line, text.c_str());
        } catch (...) {
            // A record that cannot be formatted is dropped; logging never fails its caller.
        }
    } else {
        // The result is ignored, because this path never reports failure to its caller.
        VLogPrintf(instance, level, site.file(), site.function(), line, format, args);
    }
    va_end(args);
}

}  // namespace detail

}  // namespace ETWLogging
