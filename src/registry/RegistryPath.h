#pragma once

#include <windows.h>

#include <string>

namespace Basalt {

// Splits "HIVE\sub\key" into the hive's handle and the sub-key. The hive is
// named as HKCR, HKCU, HKCC, HKLM, HKU or in full (HKEY_LOCAL_MACHINE, ...),
// in any case; a text whose first part names no hive is a sub-key of
// HKEY_LOCAL_MACHINE as a whole. False (outputs untouched) for an empty text,
// a text without a backslash or with nothing after it, and a sub-key longer
// than kMaxSubKeyChars.
bool SplitRegistryPath(const std::wstring& text, HKEY& hive, std::wstring& subKey);

// The hive that the first length characters of name spell (HKCR, HKCU, HKCC,
// HKLM, HKU or the full names, in any case); false (hive untouched) for none.
bool HiveFromName(const wchar_t* name, size_t length, HKEY& hive);

constexpr size_t kMaxSubKeyChars = 260;

}  // namespace Basalt
