/*
 * Parses the hex text written for a block of bytes back into those bytes, checking its length and
 * the trailing one-byte sum.
 */
#include "registry/ProfileStructText.h"

#include "wrappers/HexDigits.h"

namespace Basalt {

namespace {

bool ParseByte(const wchar_t* at, std::uint8_t& value)
{
    const int high = Tessel::HexDigitValue(at[0]);
    const int low = Tessel::HexDigitValue(at[1]);
    if (high < 0 || low < 0) {
        return false;
    }
    // E.g. the digits 'A' and '7' give 0xA7.
    value = static_cast<std::uint8_t>(high << 4 | low);
    return true;
}

}  // namespace

bool ParseProfileStructText(const std::wstring& text, size_t bytes, std::vector<std::uint8_t>& out)
{
    // The text holds two digits per byte plus two for the checksum, so 4 bytes need exactly 10
    // characters. Any other length fails before a digit is read.
    if (text.size() < 2 || text.size() % 2 != 0 || (text.size() - 2) / 2 != bytes) {
        return false;
    }
    std::vector<std::uint8_t> parsed(bytes);
    std::uint8_t sum = 0;
    for (size_t n = 0; n < bytes; ++n) {
        if (!ParseByte(&text[2 * n], parsed[n])) {
            return false;
        }
        // The sum wraps modulo 256 to match the one-byte checksum.
        sum = static_cast<std::uint8_t>(sum + parsed[n]);
    }
    std::uint8_t checksum = 0;
    if (!ParseByte(&text[2 * bytes], checksum) || checksum != sum) {
        return false;
    }
    // out changes only after every check has passed.
    out.swap(parsed);
    return true;
}

}  // namespace Basalt
