#pragma once

#include <windows.h>

namespace ETWLogging {

// The process-wide values every log call hands to GetLogInstance. They matter
// only until the first record is logged: the first call creates the log
// instance from them and later calls ignore them.
struct LogContext {
    ULONGLONG factoryContext = 0;
    // Not owned: points at static text or at a string the host keeps alive.
    const wchar_t* applicationName = L"_no_group";
    HMODULE moduleHandle = nullptr;
    // Not owned; null means no component.
    const wchar_t* componentName = L"_no_host";
    // 1 forces the file logger; any other value lets the registry decide.
    DWORD mechanismFlag = 0;
};

// The one context of the process. Written only by the library's load
// notification and by NewModule, on the host's thread.
LogContext& CurrentLogContext() noexcept;

}  // namespace ETWLogging
