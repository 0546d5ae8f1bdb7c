#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Basalt {

// The keystream of the suite's scrambled formats: RC4's key schedule over the
// key bytes (repeated cyclically), then one byte per step.
class CKeystreamGenerator {
public:
    // An empty key leaves the identity permutation.
    explicit CKeystreamGenerator(std::string_view key) noexcept;
    std::uint8_t Next() noexcept;

private:
    std::array<std::uint8_t, 256> state_{};
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

// Key of a cipher made without one. Like every scrambling key of the suite it
// is a constant of the stored formats, shared with the suite's other
// components so that they read what we write: it hides values from casual
// editing and protects nothing, so it is no secret and must never change.
inline constexpr std::string_view kDefaultCipherKey = "{910DAAFB-47B8-425D-8593-43A00017A51A}";

// The feedback cipher of the scrambled formats. Each byte takes two keystream
// bytes per round; a one-byte feedback register, started from the first
// keystream byte, carries every plain byte into the next. Enciphering and
// deciphering one stream must start from equal objects (same key and rounds)
// and see the bytes in the same order; a stream may be split over calls.
class CFeedbackCipher {
public:
    // An empty key means kDefaultCipherKey.
    explicit CFeedbackCipher(std::string_view key = {}, unsigned rounds = 1);

    // in and out may be the same buffer. False (nothing produced) without rounds.
    bool Encipher(const std::uint8_t* in, size_t count, std::uint8_t* out);
    bool Decipher(const std::uint8_t* in, size_t count, std::uint8_t* out);

private:
    CKeystreamGenerator keystream_;
    unsigned rounds_;
    // Per round, the byte XORed in and the byte added, in the order they are drawn.
    std::vector<std::uint8_t> xorBytes_;
    std::vector<std::uint8_t> addBytes_;
    std::uint8_t feedback_;
};

}  // namespace Basalt
