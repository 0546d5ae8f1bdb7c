#pragma once

#include <windows.h>

#include <string>

namespace Tessel {

// Conversions between UTF-16 and a narrow code page (CP_UTF8, CP_ACP) for
// stored formats that need the narrow form. Both are exact or fail: a UTF-16
// text that is not well formed, a character that the code page cannot hold
// (no best-fit look-alike, no default character) or a narrow sequence that is
// not valid in the code page gives ERROR_NO_UNICODE_TRANSLATION. Embedded
// zeros are converted like any other character. 0 on success; out is written
// only on success. ERROR_OUTOFMEMORY when the result cannot be allocated.
DWORD WideToNarrow(UINT codePage, const wchar_t* text, size_t chars, std::string& out);
DWORD NarrowToWide(UINT codePage, const char* text, size_t bytes, std::wstring& out);

inline DWORD WideToNarrow(UINT codePage, const std::wstring& text, std::string& out)
{
    return WideToNarrow(codePage, text.data(), text.size(), out);
}

// True when the text survives a round trip through the code page unchanged.
bool FitsCodePage(UINT codePage, const std::wstring& text);

}  // namespace Tessel
