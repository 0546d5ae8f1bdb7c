/*
 * The default environment forwards each query to the matching Win32 call: the local clock, the
 * current process and thread ids, and debugger output.
 */
#include "Logging/LogEnvironment.h"

namespace ETWLogging {

void LogEnvironment::LocalTime(SYSTEMTIME& time)
{
    ::GetLocalTime(&time);
}

DWORD LogEnvironment::ProcessId()
{
    return ::GetCurrentProcessId();
}

DWORD LogEnvironment::ThreadId()
{
    return ::GetCurrentThreadId();
}

void LogEnvironment::DebugOutput(const wchar_t* text)
{
    ::OutputDebugStringW(text);
}

}  // namespace ETWLogging
