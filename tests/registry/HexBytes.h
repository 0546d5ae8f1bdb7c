#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QuillonTest {

// Bytes written as hexadecimal text, two digits a byte.
inline std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (size_t n = 0; n + 1 < hex.size(); n += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(n, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace QuillonTest
