#pragma once

#include <string>
#include <vector>

namespace QuillonConfig {

// The words after the command's name.
using Arguments = std::vector<std::wstring>;

// Each command returns the program's exit code: 0, kUsageError, or the
// system code of what failed (13 for a value that is not stored scrambled).
int RegGet(const Arguments& arguments);
int RegSet(const Arguments& arguments);
int RegList(const Arguments& arguments);
int IniGet(const Arguments& arguments);
int IniSet(const Arguments& arguments);
int IniList(const Arguments& arguments);
int Logging(const Arguments& arguments);

// Reads a whole number of the given kind: decimal or 0x-hexadecimal,
// unsigned up to maximum; with allowNegative also down to -(maximum / 2 + 1),
// stored as its two's complement. False for anything else.
bool ParseNumber(const std::wstring& text, unsigned long long maximum, bool allowNegative, unsigned long long& value);

}  // namespace QuillonConfig
