/*
 * The level operations shared by every logger. Each of the five methods made by the macro captures
 * its variable arguments and passes them, with a fixed level, to LogLevelV. LogLevelV formats them
 * into a heap buffer of kLevelBufferChars characters and hands the text to the derived class's
 * Log, so any level filtering and error codes come from that Log.
 */
#include "Logging/CLoggingIf.h"

#include "Logging/LogFormat.h"

#include <memory>
#include <new>

namespace ETWLogging {

DWORD CLoggingIf::LogLevelV(LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                            const wchar_t* format, va_list args)
{
    // The buffer, 4160 wide characters or about 8 KB, is on the heap and allocated with nothrow.
    // Failure returns 14 without calling Log, and Log must not keep the pointer after it returns.
    std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[kLevelBufferChars]);
    if (!buffer) {
        return ERROR_OUTOFMEMORY;
    }
    FormatBoundedV(buffer.get(), kLevelBufferChars, format, args);
    return Log(file, function, line, level, buffer.get());
}

// va_end runs after LogLevelV has consumed the arguments and before the result is returned.
#define QUILLON_LEVEL_OPERATION(name, level)                                                                  \
    DWORD CLoggingIf::name(const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* format, \
                           ...)                                                                               \
    {                                                                                                         \
        va_list args;                                                                                         \
        va_start(args, format);                                                                               \
        const DWORD result = LogLevelV(level, file, function, line, format, args);                           \
        va_end(args);                                                                                         \
        return result;                                                                                        \
    }

QUILLON_LEVEL_OPERATION(LogNormal, kLevelNormal)
QUILLON_LEVEL_OPERATION(LogError, kLevelError)
QUILLON_LEVEL_OPERATION(LogWarning, kLevelWarning)
QUILLON_LEVEL_OPERATION(LogCritical, kLevelCritical)
QUILLON_LEVEL_OPERATION(LogInformation, kLevelInformation)

#undef QUILLON_LEVEL_OPERATION

}  // namespace ETWLogging
