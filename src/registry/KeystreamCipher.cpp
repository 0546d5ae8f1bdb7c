/*
 * Implements the keystream generator and the byte-wise feedback cipher built on it. The
 * generator's state is a permutation of 0..255 that the key mixes; each Next advances two indices
 * and swaps two entries. CFeedbackCipher draws from one generator for its whole life, so every
 * byte it enciphers or deciphers uses up keystream and changes the state that later calls see.
 */
#include "registry/KeystreamCipher.h"

#include <utility>

namespace Basalt {

CKeystreamGenerator::CKeystreamGenerator(std::string_view key) noexcept
{
    for (size_t n = 0; n < state_.size(); ++n) {
        state_[n] = static_cast<std::uint8_t>(n);
    }
    // Returning here keeps the identity permutation, so Next still works for an empty key.
    if (key.empty()) {
        return;
    }
    std::uint8_t j = 0;
    for (size_t n = 0; n < state_.size(); ++n) {
        // The uint8_t casts make all arithmetic wrap modulo 256. Key bytes repeat cyclically, e.g.
        // a 3-byte key feeds its bytes 0,1,2,0,1,2,... in turn.
        j = static_cast<std::uint8_t>(j + state_[n] + static_cast<std::uint8_t>(key[n % key.size()]));
        std::swap(state_[n], state_[j]);
    }
}

std::uint8_t CKeystreamGenerator::Next() noexcept
{
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + state_[i_]);
    std::swap(state_[i_], state_[j_]);
    // The output is the entry at the sum of the two swapped entries, again modulo 256.
    return state_[static_cast<std::uint8_t>(state_[i_] + state_[j_])];
}

// feedback_ is initialised after keystream_ because it is declared after it, so it takes the first
// keystream byte; that draw comes before any data byte.
CFeedbackCipher::CFeedbackCipher(std::string_view key, unsigned rounds)
    : keystream_(key.empty() ? kDefaultCipherKey : key),
      rounds_(rounds),
      xorBytes_(rounds),
      addBytes_(rounds),
      feedback_(keystream_.Next())
{
}

bool CFeedbackCipher::Encipher(const std::uint8_t* in, size_t count, std::uint8_t* out)
{
    if (rounds_ == 0) {
        return false;
    }
    for (size_t n = 0; n < count; ++n) {
        // The register takes in the plain byte first, so each output depends on every earlier
        // plain byte of the stream. E.g. register 0x10 and plain 0x05 give 0x15, which is then
        // scrambled.
        feedback_ ^= in[n];
        std::uint8_t value = feedback_;
        for (unsigned round = 0; round < rounds_; ++round) {
            value ^= keystream_.Next();
            value = static_cast<std::uint8_t>(value + keystream_.Next());
        }
        out[n] = value;
    }
    return true;
}

bool CFeedbackCipher::Decipher(const std::uint8_t* in, size_t count, std::uint8_t* out)
{
    if (rounds_ == 0) {
        return false;
    }
    for (size_t n = 0; n < count; ++n) {
        for (unsigned round = 0; round < rounds_; ++round) {
            // All bytes for a data byte are drawn before any is used, in the order Encipher draws
            // them, because the rounds must be undone last round first.
            xorBytes_[round] = keystream_.Next();
            addBytes_[round] = keystream_.Next();
        }
        std::uint8_t value = in[n];
        for (unsigned round = rounds_; round-- > 0;) {
            // Undoes one round: subtract the added byte, then XOR off the XORed byte.
            value = static_cast<std::uint8_t>(value - addBytes_[round]) ^ xorBytes_[round];
        }
        // value is now the feedback register after the plain byte went in.
        const std::uint8_t plain = value ^ feedback_;
        feedback_ = value;
        out[n] = plain;
    }
    return true;
}

}  // namespace Basalt
