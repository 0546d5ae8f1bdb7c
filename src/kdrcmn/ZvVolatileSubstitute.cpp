/*
 * Creates the volatile copy of the substitution values. ZvMakeVolatileSubstitute first requires
 * the vendor key to open, then creates the volatile key, and hands it to CopySubstitute only when
 * that creation made a new key. CopySubstitute copies the listed values of the persistent key and
 * of its QueryParams subkey, and CopyValue writes each value back with the type it was read with.
 */
#include "kdrcmn/ZvVolatileSubstitute.h"

#include "wrappers/UniqueHandle.h"

#include <vector>

namespace {

using Tessel::UniqueKey;

constexpr const wchar_t* kVariables[] = {L"domain", L"lcid", L"lang", L"affid"};
constexpr const wchar_t* kQueryParams[] = {L"affid", L"lang", L"langid", L"lcid"};
constexpr const wchar_t* kQueryParamsKey = L"QueryParams";

// REG_OPTION_VOLATILE makes the key disappear at system restart; disposition, when asked for,
// tells a newly made key from one that already existed.
LSTATUS CreateVolatile(HKEY parent, const wchar_t* path, UniqueKey& key, DWORD* disposition)
{
    return ::RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(),
                             disposition);
}

// Copies one value with its type; a value that is missing or cannot be read
// is left out.
void CopyValue(HKEY from, HKEY to, const wchar_t* name)
{
    std::vector<BYTE> data(256);
    // A value that grows between a size report and the next read gets another try. After four
    // ERROR_MORE_DATA results nothing is written.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = REG_NONE;
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS status = ::RegQueryValueExW(from, name, nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {
            data.resize(size);  // grown since the last attempt
            continue;
        }
        if (status == ERROR_SUCCESS) {
            ::RegSetValueExW(to, name, 0, type, data.data(), size);
        }
        return;
    }
}

template <size_t N>
void CopyValues(HKEY from, HKEY to, const wchar_t* const (&names)[N])
{
    for (const wchar_t* name : names) {
        CopyValue(from, to, name);
    }
}

void CopySubstitute(const ZvProductRegistry& registry, HKEY volatileKey)
{
    UniqueKey persistent;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, registry.substitute.c_str(), 0, KEY_QUERY_VALUE, persistent.put()) ==
        ERROR_SUCCESS) {
        CopyValues(persistent.get(), volatileKey, kVariables);
    }
    UniqueKey volatileParams;
    // The volatile QueryParams key is created before the persistent one is opened, so it exists
    // even when the persistent QueryParams key is missing.
    if (CreateVolatile(volatileKey, kQueryParamsKey, volatileParams, nullptr) != ERROR_SUCCESS) {
        return;
    }
    UniqueKey persistentParams;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (registry.substitute + L"\\" + kQueryParamsKey).c_str(), 0,
                        KEY_QUERY_VALUE, persistentParams.put()) == ERROR_SUCCESS) {
        CopyValues(persistentParams.get(), volatileParams.get(), kQueryParams);
    }
}

}  // namespace

DWORD ZvMakeVolatileSubstitute(const ZvProductRegistry& registry, bool* copied)
{
    if (copied != nullptr) {
        *copied = false;
    }
    UniqueKey vendor;
    if (const LSTATUS opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, registry.vendorKey.c_str(), 0, KEY_READ,
                                               vendor.put());
        opened != ERROR_SUCCESS) {
        return static_cast<DWORD>(opened);
    }
    UniqueKey volatileKey;
    DWORD disposition = 0;
    // An existing volatile key ends the call here, so a key that another call has just created is
    // left to that call to fill.
    if (CreateVolatile(HKEY_LOCAL_MACHINE, registry.volatileSubstitute.c_str(), volatileKey, &disposition) !=
            ERROR_SUCCESS ||
        disposition != REG_CREATED_NEW_KEY) {
        return ERROR_SUCCESS;
    }
    CopySubstitute(registry, volatileKey.get());
    if (copied != nullptr) {
        *copied = true;
    }
    return ERROR_SUCCESS;
}
