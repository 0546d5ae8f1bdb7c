#pragma once

#include "Logging/CLogInstance.h"
#include "Logging/CLoggingIf.h"
#include "Logging/FunctionName.h"

#include <windows.h>

#include <string>

namespace ETWLogging {

// Limits of the front end, in characters.
constexpr size_t kLogExTextChars = 2080;     // buffer of LogExText, terminator included
constexpr size_t kLogPrintfLimitChars = 4160; // longer texts are cut to kLogExTextChars

constexpr DWORD kErrorNoLogger = ERROR_FUNCTION_FAILED;  // the instance holds no logger

// Formats and hands one record to the instance's logger. 1627 without a
// logger; the non-zero result of RegisterProvider; else the logger's result.
DWORD LogPrintf(CLogInstance* instance, LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                const wchar_t* format, ...);

// Hands a finished text to the instance's logger.
DWORD LogText(CLogInstance* instance, LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
              const wchar_t* text);

// Hands a finished text, cut to 2079 characters, to LogEx when the level is
// enabled. The text is taken literally: a '%' in it is not a format directive.
void LogExText(CLoggingIf_ex* logger, LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
               const wchar_t* text);

namespace detail {

// LogEx for an extended logger, Log for any other; that call's result.
DWORD SendText(CLoggingIf& logger, LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
               const wchar_t* text);

// The first steps of every log call: true when the instance holds a logger
// that passes the level. Asked before anything is formatted.
inline bool LevelPasses(LogLevel level)
{
    CLogInstance* instance = GetLogInstanceFromContext();
    CLoggingIf* logger = instance != nullptr ? instance->Logger() : nullptr;
    return logger != nullptr && logger->IsLevelEnabled(level);
}

// The instance again, when its logger is ready to log; null otherwise.
CLogInstance* ReadyInstance();

void LogFormatted(LogLevel level, const CallSite& site, DWORD line, const wchar_t* format, ...);

}  // namespace detail

// The log call convention. A call without arguments logs its text as it is.
inline void LogCall(LogLevel level, const CallSite& site, DWORD line, const wchar_t* text)
{
    if (detail::LevelPasses(level)) {
        LogText(GetLogInstanceFromContext(), level, site.file(), site.function(), line, text);
    }
}

template <typename... Args>
void LogCall(LogLevel level, const CallSite& site, DWORD line, const wchar_t* format, Args... args)
{
    if (detail::LevelPasses(level)) {
        detail::LogFormatted(level, site, line, format, args...);
    }
}

}  // namespace ETWLogging

// QLOG(level, format, args...): one record from the current function. The
// format follows the Windows rule: %s takes a wide string, %hs a narrow one.
#define QLOG(level, ...)                                                                                      \
    do {                                                                                                      \
        static const ::ETWLogging::CallSite quillonLogSite_(::ETWLogging::SourceFileName(L"" __FILE__),        \
                                                            __PRETTY_FUNCTION__);                             \
        ::ETWLogging::LogCall((level), quillonLogSite_, __LINE__, __VA_ARGS__);                               \
    } while (0)

#define QLOG_NORMAL(...) QLOG(::ETWLogging::kLevelNormal, __VA_ARGS__)
#define QLOG_WARNING(...) QLOG(::ETWLogging::kLevelWarning, __VA_ARGS__)
#define QLOG_INFO(...) QLOG(::ETWLogging::kLevelInformation, __VA_ARGS__)
#define QLOG_ERROR(...) QLOG(::ETWLogging::kLevelError, __VA_ARGS__)
