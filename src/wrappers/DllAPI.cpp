/*
 * Passes DllAPI's calls on to the Windows loader and to ZvCheckModuleTrust. It also tells whether
 * a loaded module was mapped from a checked file.
 */
#include "wrappers/DllAPI.h"

#include "Logging/LogCall.h"
#include "trust/FileIdentity.h"
#include "trust/ModuleTrust.h"

namespace Tessel {

bool DllAPI::loadLibrary(const wchar_t* path, HMODULE* module)
{
    *module = ::LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (*module == nullptr) {
        const DWORD error = ::GetLastError();
        QLOG_ERROR(L"LoadLibrary Failed. GLE: %lu", error);
        return false;
    }
    return true;
}

FARPROC DllAPI::getProcAddress(HMODULE module, const char* name)
{
    return ::GetProcAddress(module, name);
}

bool DllAPI::isTrusted(const std::wstring& path)
{
    TrustedFile held;
    // held is destroyed on return, so the file stays open only during the check.
    return checkTrust(path, held);
}

bool DllAPI::freeLibrary(HMODULE module)
{
    return ::FreeLibrary(module) != FALSE;
}

bool DllAPI::checkTrust(const std::wstring& path, TrustedFile& held)
{
    // An empty path is refused before the check, so no Error record is written for it.
    return !path.empty() && ZvCheckModuleTrust(path.c_str(), held) == ERROR_SUCCESS;
}

bool DllAPI::isModuleOfFile(HMODULE module, const FileIdentity& file)
{
    FileIdentity loaded;
    // Only volume and file index are compared; the size and last-write time that operator== also
    // checks play no part.
    return module != nullptr && ReadModuleFileIdentity(module, loaded) == ERROR_SUCCESS && SameFile(loaded, file);
}

}  // namespace Tessel
