/*
 * Parses the numbers given to the config commands, checking the digit set by hand before wcstoull
 * converts it and then applying the caller's range.
 */
#include "Commands.h"

#include <cerrno>
#include <cwchar>
#include <cwctype>

namespace QuillonConfig {

bool ParseNumber(const std::wstring& text, unsigned long long maximum, bool allowNegative, unsigned long long& value)
{
    const bool negative = allowNegative && !text.empty() && text[0] == L'-';
    const std::wstring digits = negative ? text.substr(1) : text;
    // Needs at least one character after "0x"; a bare "0x" stays decimal and then fails on the x.
    const bool hexadecimal = digits.size() > 2 && digits[0] == L'0' && (digits[1] == L'x' || digits[1] == L'X');
    const std::wstring body = hexadecimal ? digits.substr(2) : digits;
    if (body.empty()) {
        return false;
    }
    // Rejects signs, spaces and other text that wcstoull would otherwise skip or accept.
    for (const wchar_t c : body) {
        if (hexadecimal ? !std::iswxdigit(c) : !std::iswdigit(c)) {
            return false;
        }
    }
    errno = 0;
    const unsigned long long magnitude = std::wcstoull(body.c_str(), nullptr, hexadecimal ? 16 : 10);
    // wcstoull sets ERANGE when the digits exceed 64 bits.
    if (errno != 0) {
        return false;
    }
    if (!negative) {
        if (magnitude > maximum) {
            return false;
        }
        value = magnitude;
        return true;
    }
    // -(maximum / 2 + 1) is the lowest accepted, e.g. -2147483648 for MAXDWORD.
    if (magnitude > maximum / 2 + 1) {
        return false;
    }
    // Two's complement within maximum: with MAXDWORD, "-1" gives (0xFFFFFFFF - 1 + 1) & 0xFFFFFFFF
    // = 0xFFFFFFFF, and "-0" gives 0x100000000 & 0xFFFFFFFF = 0.
    value = (maximum - magnitude + 1) & maximum;
    return true;
}

}  // namespace QuillonConfig
