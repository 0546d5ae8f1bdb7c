/*
 * Implements the platform side of WinOSVersionAPI by finding RtlGetVersion and IsWow64Process at
 * run time in modules already loaded, so a missing module or export gives false.
 */
#include "wrappers/OSInfo.h"

namespace Basalt {

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, BOOL*);

template <typename Function>
Function Lookup(const wchar_t* module, const char* name)
{
    const HMODULE loaded = ::GetModuleHandleW(module);
    return loaded == nullptr
               ? nullptr
               : reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(loaded, name)));
}

}  // namespace

bool WinOSVersionAPI::GetVersion(OSVERSIONINFOEXW& info)
{
    // Looked up once, on the first call; C++ initializes a function-local static only once, even
    // with several threads.
    static const auto rtlGetVersion = Lookup<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
    info.dwOSVersionInfoSize = sizeof(info);
    // RtlGetVersion returns an NTSTATUS, and 0 means success.
    return rtlGetVersion != nullptr && rtlGetVersion(&info) == 0;
}

bool WinOSVersionAPI::IsWow64Process(HANDLE process, BOOL& wow64)
{
    static const auto isWow64Process = Lookup<IsWow64ProcessFunction>(L"kernel32", "IsWow64Process");
    BOOL answer = FALSE;
    if (isWow64Process == nullptr || !isWow64Process(process, &answer)) {
        return false;
    }
    wow64 = answer;
    return true;
}

}  // namespace Basalt
