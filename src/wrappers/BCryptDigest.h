#pragma once

#include "wrappers/BCryptHandles.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace Tessel {

// A piece of the bytes to digest; size in bytes.
struct ByteRange {
    const void* data;
    size_t size;
};

using Md5Digest = std::array<std::uint8_t, 16>;

// A digest fed piece by piece through Windows' own hash providers. Every step
// answers 0 or the NTSTATUS of the BCrypt call that failed (never 0); after a
// failure the later steps answer that status again.
class DigestBuilder {
public:
    explicit DigestBuilder(const wchar_t* algorithm);

    DWORD add(const void* data, size_t bytes);
    // Writes outBytes bytes of digest to out only on success.
    DWORD finish(std::uint8_t* out, ULONG outBytes);

private:
    UniqueBCryptAlgorithm provider_;
    UniqueBCryptHash hash_;
    NTSTATUS status_;
};

// The digest of the pieces, in order, by Windows' own hash providers
// (BCRYPT_MD5_ALGORITHM and the like). 0, or the NTSTATUS of the BCrypt step
// that failed (never 0); out is written only on success.
DWORD ComputeDigest(const wchar_t* algorithm, std::initializer_list<ByteRange> pieces, std::uint8_t* out,
                    ULONG outBytes);

inline DWORD ComputeMd5(std::initializer_list<ByteRange> pieces, Md5Digest& out)
{
    return ComputeDigest(L"MD5", pieces, out.data(), static_cast<ULONG>(out.size()));
}

}  // namespace Tessel
