/*
 * Converts between UTF-16 and a narrow code page with the Win32 conversion functions, each in two
 * passes: first asking for the needed length, then converting into a buffer of exactly that size.
 * Both directions reject lossy or invalid input instead of substituting characters, and
 * FitsCodePage chains them to test a round trip.
 */
#include "wrappers/TextConversion.h"

#include <climits>
#include <new>

namespace Tessel {

namespace {

bool IsUtf8(UINT codePage)
{
    return codePage == CP_UTF8;
}

}  // namespace

DWORD WideToNarrow(UINT codePage, const wchar_t* text, size_t chars, std::string& out)
{
    if (chars == 0) {
        out.clear();
        return 0;
    }
    // Keeps the narrow length within int even at several bytes per character: INT_MAX / 4 is
    // 536870911, so 536870912 characters fail here before any conversion call.
    if (chars > INT_MAX / 4) {
        return ERROR_ARITHMETIC_OVERFLOW;
    }
    // UTF-8 refuses the default-character argument; it reports unpaired
    // surrogates through WC_ERR_INVALID_CHARS instead.
    const DWORD flags = IsUtf8(codePage) ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    // For UTF-8 null is passed, so usedDefault stays FALSE and only the WC_ERR_INVALID_CHARS flag
    // can make the calls fail.
    BOOL* usedDefaultOut = IsUtf8(codePage) ? nullptr : &usedDefault;
    const int length = static_cast<int>(chars);
    const int needed = ::WideCharToMultiByte(codePage, flags, text, length, nullptr, 0, nullptr, usedDefaultOut);
    if (needed <= 0 || usedDefault) {
        return ERROR_NO_UNICODE_TRANSLATION;
    }
    try {
        // Filled by the second pass, which must produce exactly needed bytes; out is swapped in
        // only after that, so it is untouched on any failure.
        std::string narrow(static_cast<size_t>(needed), '\0');
        if (::WideCharToMultiByte(codePage, flags, text, length, narrow.data(), needed, nullptr, usedDefaultOut) !=
                needed ||
            usedDefault) {
            return ERROR_NO_UNICODE_TRANSLATION;
        }
        out.swap(narrow);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    return 0;
}

DWORD NarrowToWide(UINT codePage, const char* text, size_t bytes, std::wstring& out)
{
    if (bytes == 0) {
        out.clear();
        return 0;
    }
    if (bytes > INT_MAX) {
        return ERROR_ARITHMETIC_OVERFLOW;
    }
    const int length = static_cast<int>(bytes);
    const int needed = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
    if (needed <= 0) {
        return ERROR_NO_UNICODE_TRANSLATION;
    }
    try {
        std::wstring wide(static_cast<size_t>(needed), L'\0');
        if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, length, wide.data(), needed) != needed) {
            return ERROR_NO_UNICODE_TRANSLATION;
        }
        out.swap(wide);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    return 0;
}

bool FitsCodePage(UINT codePage, const std::wstring& text)
{
    std::string narrow;
    std::wstring back;
    // An empty text passes: both conversions clear their outputs and return 0, and the empty
    // strings compare equal.
    return WideToNarrow(codePage, text, narrow) == 0 &&
           NarrowToWide(codePage, narrow.data(), narrow.size(), back) == 0 && back == text;
}

}  // namespace Tessel
