/*
 * Reads single registry values under HKEY_LOCAL_MACHINE through Basalt::CRegKey, one key opened
 * per call and released when the local key object goes out of scope. A failed open or query
 * becomes MODULE_STATUS_UNSUCCESSFUL and leaves the caller's output untouched.
 */
#include "wrappers/RegistryAPI.h"

#include "module/ModuleStatus.h"
#include "registry/CRegKey.h"

namespace Tessel {

namespace {

constexpr ULONG kStringChars = MAX_PATH;  // terminator included

}  // namespace

DWORD RegistryAPI::readString(const std::wstring& keyPath, const std::wstring& valueName, std::wstring& value)
{
    Basalt::CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_READ) != ERROR_SUCCESS) {
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    // The buffer starts zeroed, and assign copies only up to the first zero character it finds.
    wchar_t buffer[kStringChars] = {};
    ULONG chars = kStringChars;
    if (key.QueryStringValue(valueName.c_str(), buffer, &chars) != ERROR_SUCCESS) {
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    value.assign(buffer);
    return MODULE_STATUS_SUCCESS;
}

DWORD RegistryAPI::readDword(const std::wstring& keyPath, const std::wstring& valueName, DWORD& value)
{
    Basalt::CRegKey key;
    DWORD read = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_READ) != ERROR_SUCCESS ||
        key.QueryDWORDValue(valueName.c_str(), read) != ERROR_SUCCESS) {
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    value = read;
    return MODULE_STATUS_SUCCESS;
}

}  // namespace Tessel
