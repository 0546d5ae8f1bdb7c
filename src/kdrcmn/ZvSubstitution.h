#pragma once

// Link substitution against a registry key: variables ("%name%" replaced by
// the key's REG_SZ value "name") and query parameters (the REG_SZ values of
// its "QueryParams" subkey appended to a URL). Values are read with
// ZvRegReadValue through the reader; sizes are in UTF-16 units, terminator
// included.

#include "kdrcmn/ZvProductRegistry.h"
#include "kdrcmn/ZvRegAPI.h"

#include <windows.h>

#include <optional>
#include <string>

// Longest subkey SplitRootKey hands out, terminator included.
constexpr size_t kZvSubkeyChars = 260;
// Longest variable or parameter value read, terminator included (2080 bytes).
constexpr size_t kZvValueChars = 1040;
// Longest "%name%" pattern and "?name=value" parameter, terminator included.
constexpr size_t kZvFormattedChars = 520;

// Splits "HKCU\Software\X" into HKEY_CURRENT_USER and "Software\X". A first
// part that names no root (HKCR, HKCU, HKCC, HKLM, HKU or their long names, in
// any case) leaves the whole path as subkey below HKEY_LOCAL_MACHINE. False,
// outputs untouched, for a null or empty path, a path without a backslash or
// with nothing after its first one, and a subkey longer than 259 characters.
bool SplitRootKey(const wchar_t* path, std::wstring& subkey, HKEY& root);

// Replaces every "%name%" of input (case-sensitive, left to right, inserted
// text not rescanned) by the REG_SZ value "name" of the key, value by value in
// registry index order. Values that do not read, are not REG_SZ or are longer
// than 1039 characters are skipped; a REG_SZ value whose name is longer than
// 517 characters (its pattern would not fit 520 units) gives 8.
// 87 when the path does not split or the key does not open. When the key has
// no values: 0 with nothing written (neither buffer nor size). Otherwise the
// size receives the needed size; a null buffer just asks for it, a smaller
// buffer gives 234.
DWORD SubstituteVariables(const wchar_t* keyPath, const wchar_t* input, DWORD readFlags, wchar_t* buffer,
                          DWORD* size, Tessel::ZvRegAPI& reader = *ZvProductRegistry::Product().reader);

// Appends each REG_SZ value of keyPath\QueryParams as "name=value", the first
// after "?" (after "&" when input has a "?"), the others after "&". Skipped:
// values that do not read, are not REG_SZ or are longer than 1039 characters,
// a parameter ("?name=value") longer than 519 characters, and a name that
// input already carries after "?" or "&" (case-sensitive). A missing or empty
// QueryParams key adds nothing. 87 when the path does not split; 122 when the
// subkey with "\QueryParams" is longer than 259 characters. The size receives
// the needed size; a null buffer just asks for it, a smaller buffer gives 234.
DWORD AppendQueryParams(const wchar_t* keyPath, const wchar_t* input, DWORD readFlags, wchar_t* buffer,
                        DWORD* size, Tessel::ZvRegAPI& reader = *ZvProductRegistry::Product().reader);

// The two steps above on text. SubstituteVariablesText leaves result empty
// (nullopt) when the key has no values. Both throw std::bad_alloc when memory
// runs out.
DWORD SubstituteVariablesText(const wchar_t* keyPath, const std::wstring& input, DWORD readFlags,
                              Tessel::ZvRegAPI& reader, std::optional<std::wstring>& result);
DWORD AppendQueryParamsText(const wchar_t* keyPath, const std::wstring& input, DWORD readFlags,
                            Tessel::ZvRegAPI& reader, std::wstring& result);

// Hands text out the way the functions above do: *size receives the needed
// size (length + 1); a null buffer only asks for it (0); a buffer of fewer
// units than needed gives 234 and stays untouched.
DWORD DeliverExpandedText(const std::wstring& text, wchar_t* buffer, DWORD* size);
