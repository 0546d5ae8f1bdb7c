#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Basalt {

// A scrambled INI value is a pair of profile entries: "_" + key holds a
// 36-byte header, key holds the enciphered payload (each as the text that
// WritePrivateProfileStructW writes).
//   0  4  magic "ZVKQ"
//   4  4  version, 1
//   8  4  payload length n
//  12  4  value type: kIniValueText or kIniValueNumber
//  16  4  1
//  20 16  MD5 of the n enciphered payload bytes
// The payload before enciphering: a number as its 4 bytes, a text in the
// ANSI code page (without terminator).
constexpr size_t kIniHeaderBytes = 36;
constexpr DWORD kIniValueText = 1;
constexpr DWORD kIniValueNumber = 4;

// The key of every scrambled INI value. A constant of the stored format,
// shared with the suite's other components, which read and write the same
// files: no secret, and it must never change.
inline constexpr std::string_view kScrambledIniKey = "{8739C3A6-328D-4E4F-8198-99D09D75ADDB}";

struct ScrambledIniPair {
    std::array<std::uint8_t, kIniHeaderBytes> header{};
    std::vector<std::uint8_t> payload;
};

// Enciphers plain and builds its header. False when the payload cannot be
// enciphered or digested.
bool ScrambleIniValue(DWORD type, std::string_view plain, ScrambledIniPair& pair);

// Checks the header (magic, version 1, the field at 16 not zero) and returns
// its value type; false when it is not a header.
bool ReadIniHeader(const std::uint8_t* header, DWORD& type);

// Checks the enciphered payload against its header (digest, length, magic)
// and deciphers it into plain, which must hold at most capacity bytes. 13
// when they do not match; 234 when the payload is longer than capacity; 6001
// when it cannot be deciphered. plain is written only on success.
LONG UnscrambleIniPayload(const std::uint8_t* header, const std::vector<std::uint8_t>& payload, size_t capacity,
                          std::vector<std::uint8_t>& plain);

}  // namespace Basalt
