/*
 * Builds and opens the binary block, with its 32-byte header, that holds a scrambled registry
 * value, and reads one such value as a 32-bit number through a wrapper that borrows the caller's
 * handle. Building enciphers the payload into place and writes the header fields. It then digests
 * the whole block with the digest field taken as zero and stores the result. Opening repeats that
 * digest, compares it and checks the stored length and magic, and only then deciphers. Both sides
 * use a fresh one-round cipher, so each block stands on its own.
 */
#include "registry/ScrambledValue.h"

#include "registry/CObfuscatedRegKey.h"
#include "registry/KeystreamCipher.h"
#include "registry/ScrambleFormat.h"
#include "wrappers/BCryptDigest.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace Basalt {

namespace {

// Sixteen zero bytes that are hashed in place of the stored digest field.
constexpr std::uint8_t kZeroDigest[16] = {};

// MD5 of the block with its digest field read as zeros.
DWORD BlockDigest(const std::uint8_t* block, size_t blockBytes, Tessel::Md5Digest& digest)
{
    // Hashes three pieces in order: bytes 0 to 15, zeros for 16 to 31, then the payload, so the
    // stored digest is never part of its own input. blockBytes must be at least 32.
    return Tessel::ComputeMd5({{block, kScrambledBlockDigestOffset},
                               {kZeroDigest, sizeof kZeroDigest},
                               {block + kScrambledBlockHeaderBytes, blockBytes - kScrambledBlockHeaderBytes}},
                              digest);
}

}  // namespace

LONG BuildScrambledBlock(DWORD ownType, const std::uint8_t* payload, size_t payloadBytes,
                         std::vector<std::uint8_t>& block)
{
    // The whole block, 32 + n bytes, must fit in a DWORD length.
    if (payloadBytes > MAXDWORD - kScrambledBlockHeaderBytes) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<std::uint8_t> built;
    try {
        built.resize(kScrambledBlockHeaderBytes + payloadBytes);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    CFeedbackCipher cipher(kScrambledValueKey, 1);
    // Enciphers straight into the block after the header, so no second buffer is needed.
    if (!cipher.Encipher(payload, payloadBytes, built.data() + kScrambledBlockHeaderBytes)) {
        return ERROR_ENCRYPTION_FAILED;
    }
    std::copy(std::begin(kScrambleMagic), std::end(kScrambleMagic), built.begin());
    PutUint32(&built[4], kScrambleVersion);
    PutUint32(&built[8], static_cast<std::uint32_t>(payloadBytes));
    PutUint32(&built[12], ownType);
    Tessel::Md5Digest digest;
    // The digest is taken after every header field is set, since it covers them.
    if (const DWORD status = BlockDigest(built.data(), built.size(), digest); status != 0) {
        return static_cast<LONG>(status);
    }
    std::copy(digest.begin(), digest.end(), built.begin() + kScrambledBlockDigestOffset);
    // block is replaced only on success, so the caller's buffer is kept on any failure.
    block.swap(built);
    return ERROR_SUCCESS;
}

LONG OpenScrambledBlock(const std::uint8_t* block, size_t blockBytes, DWORD& ownType,
                        std::vector<std::uint8_t>& payload)
{
    // A block shorter than the header has no room for the fields read below.
    if (block == nullptr || blockBytes < kScrambledBlockHeaderBytes) {
        return ERROR_INVALID_DATA;
    }
    Tessel::Md5Digest digest;
    if (BlockDigest(block, blockBytes, digest) != 0 ||
        !std::equal(digest.begin(), digest.end(), block + kScrambledBlockDigestOffset) ||
        GetUint32(block + 8) != blockBytes - kScrambledBlockHeaderBytes || !HasScrambleMagic(block)) {
        return ERROR_INVALID_DATA;
    }
    std::vector<std::uint8_t> plain;
    try {
        plain.resize(blockBytes - kScrambledBlockHeaderBytes);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    CFeedbackCipher cipher(kScrambledValueKey, 1);
    if (!cipher.Decipher(block + kScrambledBlockHeaderBytes, plain.size(), plain.data())) {
        return ERROR_DECRYPTION_FAILED;
    }
    // The type is read only after the block has passed every check.
    ownType = GetUint32(block + 12);
    payload.swap(plain);
    return ERROR_SUCCESS;
}

bool ReadScrambledDword(HKEY key, const wchar_t* valueName, DWORD& out)
{
    // The wrapper borrows the caller's handle for the one read.
    CObfuscatedRegKey scrambled;
    // Attach and Detach bracket the one query, so key is handed back before the wrapper is
    // destroyed.
    scrambled.Attach(key);
    DWORD value = 0;
    const LONG result = scrambled.QueryDWORDValue(valueName, value);
    (void)scrambled.Detach();
    if (result != ERROR_SUCCESS) {
        return false;
    }
    // out is set only on success.
    out = value;
    return true;
}

}  // namespace Basalt
