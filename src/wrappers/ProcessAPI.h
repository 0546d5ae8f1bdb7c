#pragma once

#include <windows.h>

namespace Tessel {

// Process calls, each a direct call of the Win32 function of the same name, so
// that a caller can be given a substitute. Handles returned through it belong
// to the caller.
struct ProcessAPI {
    virtual ~ProcessAPI() = default;
    virtual DWORD GetCurrentProcessId();
    virtual BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId);
    virtual HANDLE GetCurrentProcess();
    virtual BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine,
                                      LPSECURITY_ATTRIBUTES processAttributes,
                                      LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                      DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                      LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation);
    virtual BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
    virtual BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                                       DWORD bufferLength, PTOKEN_PRIVILEGES previousState, PDWORD returnLength);
    virtual BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);
    virtual BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
    virtual BOOL TerminateProcess(HANDLE process, UINT exitCode);
    virtual BOOL CloseHandle(HANDLE handle);
    virtual DWORD GetLastError();
    virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
};

}  // namespace Tessel
