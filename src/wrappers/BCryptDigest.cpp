#include "wrappers/BCryptDigest.h"

#include "wrappers/BCryptHandles.h"

#include <algorithm>
#include <vector>

namespace Tessel {

DWORD ComputeDigest(const wchar_t* algorithm, std::initializer_list<ByteRange> pieces, std::uint8_t* out,
                    ULONG outBytes)
{
    UniqueBCryptAlgorithm provider;
    NTSTATUS status = ::BCryptOpenAlgorithmProvider(provider.put(), algorithm, nullptr, 0);
    UniqueBCryptHash hash;
    if (BCRYPT_SUCCESS(status)) {
        status = ::BCryptCreateHash(provider.get(), hash.put(), nullptr, 0, nullptr, 0, 0);
    }
    for (const ByteRange& piece : pieces) {
        // BCryptHashData takes at most a ULONG at a time.
        const auto* bytes = static_cast<const UCHAR*>(piece.data);
        for (size_t done = 0; BCRYPT_SUCCESS(status) && done < piece.size;) {
            const ULONG chunk = static_cast<ULONG>(std::min<size_t>(piece.size - done, 0x40000000));
            status = ::BCryptHashData(hash.get(), const_cast<UCHAR*>(bytes + done), chunk, 0);
            done += chunk;
        }
    }
    if (!BCRYPT_SUCCESS(status)) {
        return static_cast<DWORD>(status);
    }
    std::vector<UCHAR> digest(outBytes);
    status = ::BCryptFinishHash(hash.get(), digest.data(), outBytes, 0);
    if (!BCRYPT_SUCCESS(status)) {
        return static_cast<DWORD>(status);
    }
    std::copy(digest.begin(), digest.end(), out);
    return 0;
}

}  // namespace Tessel
