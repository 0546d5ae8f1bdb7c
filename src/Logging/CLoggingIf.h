#pragma once

#include "Logging/LogLevel.h"

#include <windows.h>
// urlmon.h (which the shell's headers bring in) renames IsLoggingEnabled
// through a macro of its own. Taken in here once, before the macro goes, so
// the logger's operation keeps its name wherever both are seen.
#include <urlmon.h>
#undef IsLoggingEnabled

#include <string>

namespace ETWLogging {

class LoggingConfigListenerIf;

// A logger: the file logger and the event-tracing logger implement it. The
// level operations (LogNormal to LogInformation) are implemented here once:
// they format into 4160 characters, cut at 4159, and call Log with their level.
class CLoggingIf {
public:
    static constexpr size_t kLevelBufferChars = 4160;

    virtual ~CLoggingIf() = default;

    virtual DWORD Initialize(const wchar_t* applicationName, HMODULE module, const wchar_t* componentName,
                             LoggingConfigListenerIf* listener) = 0;
    // 0 when the logger is ready to log.
    virtual DWORD RegisterProvider() = 0;
    virtual void GetLogName(std::wstring& out) { (void)out; }
    virtual void GetApplicationName(std::wstring& out) { (void)out; }
    virtual DWORD Uninitialize() = 0;
    virtual bool EnableLogging(bool enable) = 0;
    virtual bool IsLoggingEnabled() = 0;
    virtual void LogFormat(LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                           const wchar_t* format, ...) = 0;
    virtual DWORD Log(const wchar_t* file, const wchar_t* function, DWORD line, LogLevel level,
                      const wchar_t* text) = 0;
    virtual BOOL IsLevelEnabled(LogLevel level) = 0;
    virtual void SetMaxEntries(DWORD count) = 0;
    virtual DWORD GetMaxEntries() = 0;
    virtual void SetMaxSize(DWORD bytes) = 0;
    virtual DWORD GetMaxSize() = 0;
    virtual void SetSeverity(LogLevel level) = 0;
    virtual LogLevel GetSeverity() = 0;
    virtual LONG AddRef() { return 0; }
    virtual LONG Release() { return 0; }

    // Formatting follows the Windows rule: %s is a wide string, %hs a narrow one.
    // They do not ask IsLevelEnabled.
    virtual DWORD LogNormal(const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* format, ...);
    virtual DWORD LogError(const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* format, ...);
    virtual DWORD LogWarning(const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* format, ...);
    virtual DWORD LogCritical(const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* format, ...);
    virtual DWORD LogInformation(const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* format,
                                 ...);

protected:
    DWORD LogLevelV(LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* format,
                    va_list args);
};

// The event-tracing logger's base: adds a context-taking initialisation and a
// record call that takes the level first.
class CLoggingIf_ex : public CLoggingIf {
public:
    virtual DWORD InitializeEx(ULONGLONG context, const wchar_t* applicationName, HMODULE module,
                               const wchar_t* componentName, LoggingConfigListenerIf* listener) = 0;
    virtual DWORD LogEx(LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                        const wchar_t* text) = 0;
};

}  // namespace ETWLogging
