// Stands in for a bus library in load tests: the four exports of the host's
// module framework (without "GetVersionNum" when PROBE_WITHOUT_VERSION_NUM is
// defined), and an entry point that leaves a marker file "<own path>.loaded"
// whenever a process maps it, so that a test sees whether the loader ever got it.

#include <windows.h>

#include <cstdint>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH + 8] = {};
        const DWORD length = ::GetModuleFileNameW(instance, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            lstrcatW(path, L".loaded");
            const HANDLE marker = ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (marker != INVALID_HANDLE_VALUE) {
                ::CloseHandle(marker);
            }
        }
    }
    return TRUE;
}

extern "C" __declspec(dllexport) const void* CreateObject(uint32_t)
{
    return nullptr;
}

extern "C" __declspec(dllexport) void ReleaseObject(const void*) {}

extern "C" __declspec(dllexport) const char* GetVersionStr()
{
    return "1.2.3.4";
}

#ifndef PROBE_WITHOUT_VERSION_NUM
extern "C" __declspec(dllexport) uint32_t GetVersionNum()
{
    return 1002003;
}
#endif
