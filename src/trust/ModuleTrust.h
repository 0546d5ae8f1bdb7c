#pragma once

#include "trust/FileIdentity.h"
#include "trust/TrustedList.h"
#include "wrappers/UniqueHandle.h"

#include <windows.h>

#include <string>

// Whether a file of the suite may be loaded, started or used as a COM server:
// its digest must be in the suite's list of trusted files (TrustedList.h).
//
// Only files on a local fixed drive can be vouched for: a remote server or a
// device enforces (or not) our share mode itself and can serve one content to
// the hash and another to whoever uses the file afterwards.

namespace Tessel {

// A file that passed the check, still open through the handle it was checked
// through. That handle denies writers and deleters (renaming included): while
// it is held, the path that was checked names the content that was hashed.
// Hold it until the file has been used (loaded, started) and confirmed.
class TrustedFile {
public:
    TrustedFile() = default;
    TrustedFile(TrustedFile&&) noexcept = default;
    TrustedFile& operator=(TrustedFile&&) noexcept = default;

    bool held() const noexcept { return file_.valid(); }
    HANDLE handle() const noexcept { return file_.get(); }
    // The file as the file system names it after opening ("C:\dir\name",
    // long names, no trailing dots or blanks).
    const std::wstring& path() const noexcept { return path_; }
    // Its last component: the name its digest is listed under.
    const wchar_t* listedName() const noexcept { return path_.c_str() + nameOffset_; }
    const FileIdentity& identity() const noexcept { return identity_; }
    const Sha256Digest& digest() const noexcept { return digest_; }
    // Lets writers and deleters in again.
    void close() noexcept { file_.reset(); }

private:
    friend DWORD ZvCheckModuleTrust(const wchar_t* fullPath, TrustedFile& trusted);

    UniqueFile file_;
    std::wstring path_;
    size_t nameOffset_ = 0;
    FileIdentity identity_;
    Sha256Digest digest_{};
};

// 0 when the file's SHA-256 equals a digest listed under the name of the file
// actually opened. 87 for a null, empty or relative path; TRUST_E_NOSIGNATURE
// (0x800B0100) for a path that is not on a local fixed drive (UNC in any
// spelling, device paths, network drives), for something that opens as other
// than a disk file (a pipe, a device), and when the list, the entry or a
// matching digest is missing; the system error when the file cannot be opened
// or read (a file open for writing gives ERROR_SHARING_VIOLATION). Every
// refusal writes an Error record. On success trusted holds the file; it is
// left untouched on failure.
DWORD ZvCheckModuleTrust(const wchar_t* fullPath, TrustedFile& trusted);

// As above, for a caller that does not use the file afterwards.
DWORD ZvCheckModuleTrust(const wchar_t* fullPath);

// SHA-256 of what the handle reads from its current position to the end.
// 0, the Win32 code of a failed read, or the NTSTATUS of a failed BCrypt step.
DWORD Sha256OfFile(HANDLE file, Sha256Digest& digest);

}  // namespace Tessel
