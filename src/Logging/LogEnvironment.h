#pragma once

#include <windows.h>

namespace ETWLogging {

// What a record takes from the system besides its own fields: the local
// time, the process and thread ids, the debugger output. A substitute gives
// tests a fixed clock and fixed ids.
class LogEnvironment {
public:
    virtual ~LogEnvironment() = default;
    virtual void LocalTime(SYSTEMTIME& time);
    virtual DWORD ProcessId();
    virtual DWORD ThreadId();
    virtual void DebugOutput(const wchar_t* text);
};

}  // namespace ETWLogging
