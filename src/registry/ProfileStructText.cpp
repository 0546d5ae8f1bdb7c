#include "registry/ProfileStructText.h"

namespace Basalt {

namespace {

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    return -1;
}

bool ParseByte(const wchar_t* at, std::uint8_t& value)
{
    const int high = HexDigit(at[0]);
    const int low = HexDigit(at[1]);
    if (high < 0 || low < 0) {
        return false;
    }
    value = static_cast<std::uint8_t>(high << 4 | low);
    return true;
}

}  // namespace

bool ParseProfileStructText(const std::wstring& text, size_t bytes, std::vector<std::uint8_t>& out)
{
    if (text.size() < 2 || text.size() % 2 != 0 || (text.size() - 2) / 2 != bytes) {
        return false;
    }
    std::vector<std::uint8_t> parsed(bytes);
    std::uint8_t sum = 0;
    for (size_t n = 0; n < bytes; ++n) {
        if (!ParseByte(&text[2 * n], parsed[n])) {
            return false;
        }
        sum = static_cast<std::uint8_t>(sum + parsed[n]);
    }
    std::uint8_t checksum = 0;
    if (!ParseByte(&text[2 * bytes], checksum) || checksum != sum) {
        return false;
    }
    out.swap(parsed);
    return true;
}

}  // namespace Basalt
