#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The suite's list of trusted files is HKLM\SOFTWARE\Zelvora\Plexa\Trusted
// (64-bit view): a value named after a file (name without folder; value names
// compare without regard to case) holds, as REG_SZ or REG_MULTI_SZ, the
// SHA-256 digests of the trusted builds of that file, 64 hex digits each.
// In one REG_SZ any character other than a hex digit separates digests;
// a run of hex digits that is not 64 long is ignored.

namespace Tessel {

constexpr const wchar_t* kTrustedListKey = L"SOFTWARE\\Zelvora\\Plexa\\Trusted";

using Sha256Digest = std::array<std::uint8_t, 32>;

// Every well-formed digest in a list entry's text: runs of exactly 64 hex
// digits, separated by anything else (nulls of a REG_MULTI_SZ included).
std::vector<Sha256Digest> ParseDigests(const std::wstring& text);

// The digests listed for a file name (no folder); empty when the list or the
// entry is missing, of another type, or holds no well-formed digest. Read
// afresh on every call: a digest removed from the list counts at once.
std::vector<Sha256Digest> ListedDigests(const wchar_t* fileName);

// Whether the digest is listed for the file name now.
bool IsDigestListed(const wchar_t* fileName, const Sha256Digest& digest);

}  // namespace Tessel
