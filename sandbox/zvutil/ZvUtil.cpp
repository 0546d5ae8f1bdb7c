// ZvUtil.dll: the sandbox's utility library of the suite. Of the library's
// entry points it serves the one the module calls.

#include "SandboxSuite.h"

#include <windows.h>

// Non-zero when the process counts as an administrator: the sandbox setting
// "IsNTAdmin" when present, else the Administrators group of the token.
extern "C" __declspec(dllexport) BOOL WINAPI ZvIsNTAdmin(DWORD* reserved)
{
    if (reserved != nullptr) {
        *reserved = 0;
    }
    if (const auto configured = Sandbox::ReadNumber(Sandbox::kSettingsKey, Sandbox::kIsNTAdminValue)) {
        return *configured != 0 ? TRUE : FALSE;
    }
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    BOOL member = FALSE;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize) ||
        !::CheckTokenMembership(nullptr, sid, &member)) {
        return FALSE;
    }
    return member;
}
