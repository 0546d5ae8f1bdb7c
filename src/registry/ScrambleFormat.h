#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Basalt {

// Pieces shared by the scrambled registry block and the scrambled INI header.
// Numbers are stored little-endian.
inline constexpr std::uint8_t kScrambleMagic[4] = {'Z', 'V', 'K', 'Q'};
inline constexpr std::uint32_t kScrambleVersion = 1;

inline void PutUint32(std::uint8_t* at, std::uint32_t value) noexcept
{
    for (int n = 0; n < 4; ++n) {
        at[n] = static_cast<std::uint8_t>(value >> (8 * n));
    }
}

inline std::uint32_t GetUint32(const std::uint8_t* at) noexcept
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline bool HasScrambleMagic(const std::uint8_t* at) noexcept
{
    return std::memcmp(at, kScrambleMagic, sizeof kScrambleMagic) == 0;
}

}  // namespace Basalt
