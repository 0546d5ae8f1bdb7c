#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace Basalt {

// The registry's scrambled value: a REG_BINARY block of 32 + n bytes.
//   0  4  magic "ZVKQ"
//   4  4  format version, 1
//   8  4  payload length n
//  12  4  the value's own registry type
//  16 16  MD5 of the whole block, computed with these 16 bytes zero
//  32  n  the payload, enciphered with one round under kScrambledValueKey
constexpr size_t kScrambledBlockHeaderBytes = 32;
constexpr size_t kScrambledBlockDigestOffset = 16;

// The key of every scrambled registry value. A constant of the stored format,
// shared with the suite's other components, which read and write the same
// values: no secret, and it must never change.
inline constexpr std::string_view kScrambledValueKey = "{9613FF38-B73B-4DAA-9F65-3D84262DD3D7}";

// Builds the block for a payload already in its stored form (text as UTF-8).
// 0; 14 when memory runs out; 6000 when the payload cannot be enciphered; the
// NTSTATUS of a failed digest; 87 for a payload that cannot be described.
LONG BuildScrambledBlock(DWORD ownType, const std::uint8_t* payload, size_t payloadBytes,
                         std::vector<std::uint8_t>& block);

// Checks a block (size, digest, stored length, magic; the version is not
// tested) and deciphers its payload. 13 when it is not a sound block; 6001
// when the payload cannot be deciphered; 14 when memory runs out. ownType and
// payload are written only on success.
LONG OpenScrambledBlock(const std::uint8_t* block, size_t blockBytes, DWORD& ownType,
                        std::vector<std::uint8_t>& payload);

// Reads a 32-bit value stored in the suite's scrambled form under key, which
// stays the caller's. False when the value is missing or not stored scrambled
// (a plain value does not count); out is then untouched.
bool ReadScrambledDword(HKEY key, const wchar_t* valueName, DWORD& out);

}  // namespace Basalt
