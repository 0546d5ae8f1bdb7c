/*
 * Tests Basalt::CKeystreamGenerator, which yields one keystream byte per Next call from a key, and
 * Basalt::CFeedbackCipher, which enciphers and deciphers byte buffers using a key text and a round
 * count. Generator output is checked against known RC4 keystream bytes, including windows far into
 * the stream. The cipher is checked by round trips, by fixed stored forms and by refusing zero
 * rounds.
 */
#include "registry/KeystreamCipher.h"

#include "registry/HexBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using QuillonTest::FromHex;

// Discards skip bytes first, so a case can check a window deep in the stream, such as at offset
// 4096, and then collects count bytes.
Bytes Keystream(const std::string& key, size_t skip, size_t count)
{
    Basalt::CKeystreamGenerator generator(key);
    for (size_t n = 0; n < skip; ++n) {
        generator.Next();
    }
    Bytes bytes(count);
    for (auto& byte : bytes) {
        byte = generator.Next();
    }
    return bytes;
}

TEST(KeystreamGenerator, MatchesThePublishedRc4Vectors)
{
    struct Case {
        std::string key;
        size_t offset;
        std::string keystream;
    } cases[] = {
        {"Key", 0, "eb9f7781b734ca72a719"},
        {"Wiki", 0, "6044db6d41b7"},
        {"Secret", 0, "04a85f388191f39b"},
        // RFC 6229, 40-bit key 0x0102030405.
        {std::string("\x01\x02\x03\x04\x05"), 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {std::string("\x01\x02\x03\x04\x05"), 16, "6982944f18fc82d589c403a47a0d0919"},
        {std::string("\x01\x02\x03\x04\x05"), 1520, "3294f744d8f9790507e70f62e5bbceea"},
        {std::string("\x01\x02\x03\x04\x05"), 4096, "ff25b58995996707e51fbdf08b34d875"},
    };
    for (const Case& c : cases) {
        const Bytes expected = FromHex(c.keystream);
        EXPECT_EQ(Keystream(c.key, c.offset, expected.size()), expected) << "key of " << c.key.size()
                                                                          << " bytes at offset " << c.offset;
    }
}

Bytes Encipher(Basalt::CFeedbackCipher& cipher, const Bytes& plain)
{
    Bytes out(plain.size());
    EXPECT_TRUE(cipher.Encipher(plain.data(), plain.size(), out.data()));
    return out;
}

Bytes Decipher(Basalt::CFeedbackCipher& cipher, const Bytes& enciphered)
{
    Bytes out(enciphered.size());
    EXPECT_TRUE(cipher.Decipher(enciphered.data(), enciphered.size(), out.data()));
    return out;
}

TEST(FeedbackCipher, RoundTripsForOneAndSeveralRounds)
{
    Bytes plain(700);
    for (size_t n = 0; n < plain.size(); ++n) {
        // Each byte is n * 7 + n / 256 kept modulo 256; for example, n = 300 gives 2100 + 1 =
        // 2101, stored as 53.
        plain[n] = static_cast<std::uint8_t>(n * 7 + n / 256);
    }
    for (unsigned rounds : {1u, 2u, 5u}) {
        Basalt::CFeedbackCipher encipher("{11111111-2222-3333-4444-555555555555}", rounds);
        const Bytes enciphered = Encipher(encipher, plain);
        EXPECT_NE(enciphered, plain) << rounds;

        // The stream may be taken in pieces on either side.
        Basalt::CFeedbackCipher decipher("{11111111-2222-3333-4444-555555555555}", rounds);
        // Deciphering 3 bytes and then the rest must equal the plain data, so the cipher carries
        // its position between calls. A separate instance is used per direction, since each one
        // keeps its own position.
        Bytes first = Decipher(decipher, Bytes(enciphered.begin(), enciphered.begin() + 3));
        const Bytes rest = Decipher(decipher, Bytes(enciphered.begin() + 3, enciphered.end()));
        first.insert(first.end(), rest.begin(), rest.end());
        EXPECT_EQ(first, plain) << rounds;

        Basalt::CFeedbackCipher otherKey("{11111111-2222-3333-4444-555555555556}", rounds);
        // A key differing in one character must not recover the plain bytes.
        EXPECT_NE(Decipher(otherKey, enciphered), plain) << rounds;
    }
}

TEST(FeedbackCipher, KeepsItsStoredFormAndDefaultKey)
{
    // Stored forms written by the suite's other components: the feedback,
    // the order of the keystream bytes and the default key must not move.
    Basalt::CFeedbackCipher oneRound;
    // A default-constructed cipher gives the same bytes as kDefaultCipherKey with one round, as
    // explicitDefault below confirms.
    EXPECT_EQ(Encipher(oneRound, {'a', 'b', 'c'}), FromHex("ea33c8"));
    Basalt::CFeedbackCipher threeRounds({}, 3);
    // An empty key argument with three rounds has a fixed stored form of its own.
    EXPECT_EQ(Encipher(threeRounds, {'a', 'b', 'c'}), FromHex("44b424"));
    Basalt::CFeedbackCipher explicitDefault(Basalt::kDefaultCipherKey, 1);
    EXPECT_EQ(Encipher(explicitDefault, {'a', 'b', 'c'}), FromHex("ea33c8"));

    // Zero rounds is refused in both directions, and the calls return false.
    Basalt::CFeedbackCipher noRounds({}, 0);
    std::uint8_t byte = 1;
    EXPECT_FALSE(noRounds.Encipher(&byte, 1, &byte));
    EXPECT_FALSE(noRounds.Decipher(&byte, 1, &byte));
}

}  // namespace
