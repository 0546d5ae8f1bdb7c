#pragma once

#include <windows.h>

// Registry access of the suite's helper layer, through the ANSI registry API:
// key paths and value names are converted to the thread's ANSI code page, and
// so is string data (REG_SZ, REG_MULTI_SZ). Sizes are in bytes. Results are
// Win32 codes; 122 (ERROR_INSUFFICIENT_BUFFER) is always reported as 234
// (ERROR_MORE_DATA). Only flags 0 are supported (87 otherwise).

// Reads one value. A null or empty subkey reads from the root key itself.
// String values come back as UTF-16 and *size is the size of the converted
// text in bytes, terminator included. With a null data pointer only *type and
// *size are set. A buffer too small gives 234 with the needed size in *size;
// the buffer is then left untouched. type may be null.
DWORD ZvRegReadValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName, DWORD* type, void* data,
                     DWORD* size, DWORD flags);

// Creates or opens the key with full access (0xF003F) and writes one value.
// A REG_SZ is stored up to its first null (with one terminator), even when
// size covers a longer buffer; a REG_MULTI_SZ is converted as a whole.
DWORD ZvRegWriteValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName, DWORD type, const void* data,
                      DWORD size, DWORD flags);
