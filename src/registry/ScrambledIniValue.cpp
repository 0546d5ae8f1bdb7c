/*
 * Builds and checks the two profile entries of a scrambled INI value. ScrambleIniValue enciphers
 * the plain bytes with a fresh one-round cipher and fills the 36-byte header. A reader calls
 * ReadIniHeader to learn the type, then UnscrambleIniPayload. That call checks the digest and
 * length against the header before it deciphers with an equally fresh cipher.
 */
#include "registry/ScrambledIniValue.h"

#include "registry/KeystreamCipher.h"
#include "registry/ScrambleFormat.h"
#include "wrappers/BCryptDigest.h"

#include <algorithm>

namespace Basalt {

namespace {

// The MD5 fills header bytes 20 to 35.
constexpr size_t kDigestOffset = 20;

bool PayloadDigest(const std::vector<std::uint8_t>& payload, Tessel::Md5Digest& digest)
{
    return Tessel::ComputeMd5({{payload.data(), payload.size()}}, digest) == 0;
}

}  // namespace

bool ScrambleIniValue(DWORD type, std::string_view plain, ScrambledIniPair& pair)
{
    ScrambledIniPair built;
    built.payload.resize(plain.size());
    // A new cipher for each value, so every payload starts the keystream from its beginning and
    // can be deciphered on its own.
    CFeedbackCipher cipher(kScrambledIniKey, 1);
    Tessel::Md5Digest digest;
    if (!cipher.Encipher(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), built.payload.data()) ||
        !PayloadDigest(built.payload, digest)) {
        return false;
    }
    std::copy(std::begin(kScrambleMagic), std::end(kScrambleMagic), built.header.begin());
    PutUint32(&built.header[4], kScrambleVersion);
    PutUint32(&built.header[8], static_cast<std::uint32_t>(plain.size()));
    PutUint32(&built.header[12], type);
    // Written as 1; ReadIniHeader rejects a header with zero here.
    PutUint32(&built.header[16], 1);
    std::copy(digest.begin(), digest.end(), built.header.begin() + kDigestOffset);
    // pair is written only after every step has succeeded.
    pair = std::move(built);
    return true;
}

bool ReadIniHeader(const std::uint8_t* header, DWORD& type)
{
    if (!HasScrambleMagic(header) || GetUint32(header + 4) != kScrambleVersion || GetUint32(header + 16) == 0) {
        return false;
    }
    type = GetUint32(header + 12);
    return true;
}

LONG UnscrambleIniPayload(const std::uint8_t* header, const std::vector<std::uint8_t>& payload, size_t capacity,
                          std::vector<std::uint8_t>& plain)
{
    Tessel::Md5Digest digest;
    // The digest covers the enciphered bytes, so it can be checked before anything is deciphered.
    if (!PayloadDigest(payload, digest) || !std::equal(digest.begin(), digest.end(), header + kDigestOffset) ||
        payload.size() != GetUint32(header + 8) || !HasScrambleMagic(header)) {
        return ERROR_INVALID_DATA;
    }
    // Length is tested after integrity, so a payload that is both corrupt and too long gives
    // ERROR_INVALID_DATA.
    if (payload.size() > capacity) {
        return ERROR_MORE_DATA;
    }
    std::vector<std::uint8_t> deciphered(payload.size());
    CFeedbackCipher cipher(kScrambledIniKey, 1);
    if (!cipher.Decipher(payload.data(), payload.size(), deciphered.data())) {
        return ERROR_DECRYPTION_FAILED;
    }
    plain.swap(deciphered);
    return ERROR_SUCCESS;
}

}  // namespace Basalt
