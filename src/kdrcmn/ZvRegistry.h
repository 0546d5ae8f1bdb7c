#pragma once

#include <windows.h>

// Registry access of the suite's helper layer. Key paths, value names and
// text data stay UTF-16 all the way (the wide registry API): no character is
// replaced by a look-alike of the ANSI code page. Sizes are in bytes. Results
// are Win32 codes; 122 (ERROR_INSUFFICIENT_BUFFER) is always reported as 234
// (ERROR_MORE_DATA). Only flags 0 are supported (87 otherwise).

// Reads one value in one query, so its type and data always belong together
// even while another writer replaces the value. A null or empty subkey reads
// from the root key itself; a null or empty value name reads the default value.
// Text (REG_SZ, REG_EXPAND_SZ unexpanded, REG_MULTI_SZ) comes back as stored
// with its terminator guaranteed: a missing terminator is added, and a
// REG_MULTI_SZ always ends with its final empty string; a stray odd byte is
// dropped. *size is then the size of that text in bytes. Other types come
// back as stored. With a null data pointer only *type and *size are set. A
// buffer too small gives 234 with *type and the needed size in *size; the
// buffer is then left untouched. type may be null.
DWORD ZvRegReadValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName, DWORD* type, void* data,
                     DWORD* size, DWORD flags);

// Creates or opens the key with full access (0xF003F) and writes one value.
// A REG_SZ or REG_EXPAND_SZ is stored up to its first null (with one
// terminator), even when size covers a longer buffer; a REG_MULTI_SZ is stored
// as a whole, with a terminator added when its last unit is not null. Other
// types are stored as given.
DWORD ZvRegWriteValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName, DWORD type, const void* data,
                      DWORD size, DWORD flags);
