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

constexpr size_t kMaxSubKeyChars = 260;

}  // namespace Basalt
