#pragma once

#include <windows.h>

namespace Basalt {

// Reads a 32-bit value stored in the suite's scrambled form under key. False
// when the value is missing or not stored scrambled (a plain value does not
// count); out is then untouched.
bool ReadScrambledDword(HKEY key, const wchar_t* valueName, DWORD& out);

}  // namespace Basalt
