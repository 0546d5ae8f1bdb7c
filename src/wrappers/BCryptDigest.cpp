/*
 * Feeds bytes to a BCrypt hash object and reads out the digest, keeping the first failing status
 * so every later step reports it. ComputeDigest runs one builder over a list of byte ranges in
 * order.
 */
#include "wrappers/BCryptDigest.h"

#include <algorithm>
#include <vector>

namespace Tessel {

DigestBuilder::DigestBuilder(const wchar_t* algorithm)
    : status_(::BCryptOpenAlgorithmProvider(provider_.put(), algorithm, nullptr, 0))
{
    // The hash object is created only when the provider opened; otherwise status_ keeps the open's
    // failure. provider_ is declared before hash_, so the hash is destroyed before its provider.
    if (BCRYPT_SUCCESS(status_)) {
        status_ = ::BCryptCreateHash(provider_.get(), hash_.put(), nullptr, 0, nullptr, 0, 0);
    }
}

DWORD DigestBuilder::add(const void* data, size_t bytes)
{
    // BCryptHashData takes at most a ULONG at a time.
    const auto* at = static_cast<const UCHAR*>(data);
    for (size_t done = 0; BCRYPT_SUCCESS(status_) && done < bytes;) {
        // Pieces of at most 0x40000000 bytes fit a ULONG, so 3 GiB goes in as three calls.
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes - done, 0x40000000));
        status_ = ::BCryptHashData(hash_.get(), const_cast<UCHAR*>(at + done), chunk, 0);
        done += chunk;
    }
    return BCRYPT_SUCCESS(status_) ? 0 : static_cast<DWORD>(status_);
}

DWORD DigestBuilder::finish(std::uint8_t* out, ULONG outBytes)
{
    if (!BCRYPT_SUCCESS(status_)) {
        return static_cast<DWORD>(status_);
    }
    // The digest goes into a local buffer first, so out is written only when BCryptFinishHash
    // succeeds.
    std::vector<UCHAR> digest(outBytes);
    status_ = ::BCryptFinishHash(hash_.get(), digest.data(), outBytes, 0);
    if (!BCRYPT_SUCCESS(status_)) {
        return static_cast<DWORD>(status_);
    }
    std::copy(digest.begin(), digest.end(), out);
    return 0;
}

DWORD ComputeDigest(const wchar_t* algorithm, std::initializer_list<ByteRange> pieces, std::uint8_t* out,
                    ULONG outBytes)
{
    DigestBuilder builder(algorithm);
    for (const ByteRange& piece : pieces) {
        // The result of add can be dropped: a failure sticks in the builder and finish returns it.
        builder.add(piece.data, piece.size);
    }
    return builder.finish(out, outBytes);
}

}  // namespace Tessel
