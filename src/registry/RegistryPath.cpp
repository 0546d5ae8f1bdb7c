/*
 * Maps hive names to predefined registry handles and splits a path into a hive and a sub-key.
 */
#include "registry/RegistryPath.h"

#include <iterator>

namespace Basalt {

namespace {

struct HiveName {
    const wchar_t* name;
    HKEY hive;
};

// Short and full spelling of each hive.
const HiveName kHiveNames[] = {
    {L"HKCR", HKEY_CLASSES_ROOT},   {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {L"HKCU", HKEY_CURRENT_USER},   {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKCC", HKEY_CURRENT_CONFIG}, {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {L"HKLM", HKEY_LOCAL_MACHINE},  {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {L"HKU", HKEY_USERS},           {L"HKEY_USERS", HKEY_USERS},
};

}  // namespace

bool HiveFromName(const wchar_t* name, size_t length, HKEY& hive)
{
    for (const HiveName& entry : kHiveNames) {
        // A length of -1 means the table name is null-terminated. The comparison ignores case but
        // needs a whole match, so "HKLMX" names no hive.
        if (::CompareStringOrdinal(name, static_cast<int>(length), entry.name, -1, TRUE) == CSTR_EQUAL) {
            hive = entry.hive;
            return true;
        }
    }
    return false;
}

bool SplitRegistryPath(const std::wstring& text, HKEY& hive, std::wstring& subKey)
{
    const size_t backslash = text.find(L'\\');
    if (backslash == std::wstring::npos || backslash + 1 == text.size()) {
        return false;
    }
    HKEY found = HKEY_LOCAL_MACHINE;
    // When the first part names no hive, start stays 0 and the whole text is the sub-key, e.g.
    // "Software\X" gives HKEY_LOCAL_MACHINE and "Software\X".
    const size_t start = HiveFromName(text.c_str(), backslash, found) ? backslash + 1 : 0;
    // The limit applies to the sub-key alone, after any hive prefix is dropped.
    if (text.size() - start > kMaxSubKeyChars) {
        return false;
    }
    hive = found;
    subKey = text.substr(start);
    return true;
}

}  // namespace Basalt
