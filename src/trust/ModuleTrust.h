#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

// Whether a file of the suite may be loaded or used as a COM server.
//
// The suite's list of trusted files is HKLM\SOFTWARE\Zelvora\Plexa\Trusted
// (64-bit view): a value named after a file (name without folder; value names
// compare without regard to case) holds, as REG_SZ or REG_MULTI_SZ, the
// SHA-256 digests of the trusted builds of that file, 64 hex digits each.
// In one REG_SZ any character other than a hex digit separates digests;
// a run of hex digits that is not 64 long is ignored.

namespace Tessel {

constexpr const wchar_t* kTrustedListKey = L"SOFTWARE\\Zelvora\\Plexa\\Trusted";

using Sha256Digest = std::array<std::uint8_t, 32>;

// 0 when the SHA-256 of the whole file equals a digest listed under its name.
// 87 for a null, empty or relative path; the system error when the file cannot
// be opened or read; TRUST_E_NOSIGNATURE (0x800B0100) when the list, the entry
// or a matching digest is missing. The file is read through a handle that
// denies writers while it is hashed.
DWORD ZvCheckModuleTrust(const wchar_t* fullPath);

// As above; on success *keepOpen receives the handle the file was hashed
// through, so that the caller can keep writers out until it has used the file
// (e.g. loaded it). Left untouched on failure.
DWORD ZvCheckModuleTrust(const wchar_t* fullPath, HANDLE* keepOpen);

// SHA-256 of what the handle reads from its current position to the end.
// 0, the Win32 code of a failed read, or the NTSTATUS of a failed BCrypt step.
DWORD Sha256OfFile(HANDLE file, Sha256Digest& digest);

}  // namespace Tessel
