/*
 * Reads the suite's trusted-digest list from the registry and turns each entry's text into SHA-256
 * digests. ListedDigests fetches the value named after a file, growing its buffer while the value
 * is longer, and passes the text to ParseDigests. IsDigestListed searches that result for one
 * digest.
 */
#include "trust/TrustedList.h"

#include "wrappers/HexDigits.h"

#include <windows.h>

#include <algorithm>

namespace Tessel {

namespace {

constexpr size_t kDigestDigits = 64;
constexpr DWORD kFirstReadBytes = 1024;
constexpr int kReadAttempts = 4;  // the entry may grow between reads

}  // namespace

std::vector<Sha256Digest> ParseDigests(const std::wstring& text)
{
    std::vector<Sha256Digest> digests;
    size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && HexDigitValue(text[position]) < 0) {
            ++position;
        }
        const size_t start = position;
        while (position < text.size() && HexDigitValue(text[position]) >= 0) {
            ++position;
        }
        // A run of any other length is skipped whole: 63 or 65 hex digits give no digest.
        if (position - start != kDigestDigits) {
            continue;
        }
        Sha256Digest digest{};
        for (size_t i = 0; i < digest.size(); ++i) {
            // Each byte is two digits, high one first: "1f" gives 1*16+15 = 31.
            digest[i] = static_cast<std::uint8_t>(HexDigitValue(text[start + 2 * i]) * 16 + HexDigitValue(text[start + 2 * i + 1]));
        }
        digests.push_back(digest);
    }
    return digests;
}

std::vector<Sha256Digest> ListedDigests(const wchar_t* fileName)
{
    // One read gives type and data together; the text comes back terminated.
    std::vector<wchar_t> data(kFirstReadBytes / sizeof(wchar_t));
    DWORD size = 0;
    LSTATUS status = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < kReadAttempts && status == ERROR_MORE_DATA; ++attempt) {
        // size counts bytes both ways: the capacity going in, and the value's length with its
        // terminator coming out.
        size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        status = ::RegGetValueW(HKEY_LOCAL_MACHINE, kTrustedListKey, fileName,
                                RRF_RT_REG_SZ | RRF_RT_REG_MULTI_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, data.data(),
                                &size);
        if (status == ERROR_MORE_DATA) {
            // One character more than asked for: a 1300-byte value grows the 512-character buffer
            // to 651 characters. A value still growing after the last attempt leaves status at
            // ERROR_MORE_DATA, and the entry counts as empty.
            data.resize(size / sizeof(wchar_t) + 1);
        }
    }
    if (status != ERROR_SUCCESS) {
        return {};
    }
    // The length includes the terminator, which ParseDigests treats like any non-hex character, as
    // a separator.
    return ParseDigests(std::wstring(data.data(), size / sizeof(wchar_t)));
}

bool IsDigestListed(const wchar_t* fileName, const Sha256Digest& digest)
{
    const std::vector<Sha256Digest> listed = ListedDigests(fileName);
    return std::find(listed.begin(), listed.end(), digest) != listed.end();
}

}  // namespace Tessel
