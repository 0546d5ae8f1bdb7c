#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Basalt {

// The text that WritePrivateProfileStructW stores for a block of bytes: two
// hexadecimal digits a byte, then the low byte of the bytes' sum as a
// checksum, in two digits more.

// Parses text holding exactly `bytes` bytes. False (out untouched) for
// another length, a character that is not a hexadecimal digit or a wrong
// checksum.
bool ParseProfileStructText(const std::wstring& text, size_t bytes, std::vector<std::uint8_t>& out);

// The length of that text for `bytes` bytes.
constexpr size_t ProfileStructTextChars(size_t bytes)
{
    return 2 * bytes + 2;
}

}  // namespace Basalt
