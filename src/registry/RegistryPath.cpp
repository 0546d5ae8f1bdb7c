#include "registry/RegistryPath.h"

#include <iterator>

namespace Basalt {

namespace {

struct HiveName {
    const wchar_t* name;
    HKEY hive;
};

const HiveName kHiveNames[] = {
    {L"HKCR", HKEY_CLASSES_ROOT},   {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {L"HKCU", HKEY_CURRENT_USER},   {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKCC", HKEY_CURRENT_CONFIG}, {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {L"HKLM", HKEY_LOCAL_MACHINE},  {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {L"HKU", HKEY_USERS},           {L"HKEY_USERS", HKEY_USERS},
};

bool SameNoCase(const std::wstring& text, size_t length, const wchar_t* name)
{
    return ::CompareStringOrdinal(text.c_str(), static_cast<int>(length), name, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool SplitRegistryPath(const std::wstring& text, HKEY& hive, std::wstring& subKey)
{
    const size_t backslash = text.find(L'\\');
    if (backslash == std::wstring::npos || backslash + 1 == text.size()) {
        return false;
    }
    HKEY found = HKEY_LOCAL_MACHINE;
    size_t start = 0;
    for (const HiveName& entry : kHiveNames) {
        if (SameNoCase(text, backslash, entry.name)) {
            found = entry.hive;
            start = backslash + 1;
            break;
        }
    }
    if (text.size() - start > kMaxSubKeyChars) {
        return false;
    }
    hive = found;
    subKey = text.substr(start);
    return true;
}

}  // namespace Basalt
