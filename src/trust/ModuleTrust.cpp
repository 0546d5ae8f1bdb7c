/*
 * Decides whether a file may be used by hashing it with SHA-256 and finding the digest among those
 * listed for its name. ZvCheckModuleTrust first refuses paths whose text is not on a local fixed
 * drive. It then opens the file with writers and deleters denied, checks the handle's type and
 * final name, and looks up the listed digests under that name. Next it reads the file's identity
 * and takes the digest from the process cache or hashes through the same handle. Only when every
 * step passes is the open handle moved into the caller's TrustedFile.
 */
#include "trust/ModuleTrust.h"

#include "Logging/LogCall.h"
#include "trust/DigestCache.h"
#include "trust/FinalPath.h"
#include "trust/LocalPath.h"
#include "wrappers/BCryptDigest.h"

#include <wintrust.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace Tessel {

namespace {

constexpr DWORD kReadChunkBytes = 64 * 1024;
// The single refusal code for every not-trusted outcome, kept apart from the system errors of
// opening or reading.
constexpr DWORD kNotTrusted = static_cast<DWORD>(TRUST_E_NOSIGNATURE);

const wchar_t* Printable(const wchar_t* path)
{
    // A null path reaches the log only through the Relative case, and the format needs a string.
    return path != nullptr ? path : L"NULL";
}

// 0 when the opened handle is a disk file on a local fixed drive; finalPath
// receives its name.
DWORD CheckOpenedFile(const wchar_t* fullPath, HANDLE file, std::wstring& finalPath)
{
    // Pipes and devices can answer each read differently, whatever the path
    // that led to them looked like.
    const DWORD type = ::GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        QLOG_ERROR(L"ZvCheckModuleTrust - %s is not a disk file (type %lu)", fullPath, type);
        return kNotTrusted;
    }
    finalPath = FinalPathOf(file);
    // Checked again after the open because links and other spellings in fullPath can lead
    // elsewhere. An empty final name classifies as Relative and is refused here too.
    if (ClassifyPath(finalPath.c_str()) != PathPlace::LocalFixed) {
        QLOG_ERROR(L"ZvCheckModuleTrust - %s opens %s, which is not on a local fixed drive", fullPath,
                   finalPath.empty() ? L"a file without a drive path" : finalPath.c_str());
        return kNotTrusted;
    }
    return ERROR_SUCCESS;
}

// The file's digest, from the process's cache when the same file with the same
// content was hashed before, else hashed through the handle now.
DWORD DigestOf(HANDLE file, const FileIdentity& identity, Sha256Digest& digest)
{
    // The identity includes size and last-write time, so a file rewritten since it was hashed
    // misses the cache and is hashed afresh.
    if (const std::optional<Sha256Digest> known = ProcessDigestCache().find(identity)) {
        digest = *known;
        return ERROR_SUCCESS;
    }
    Sha256Digest computed{};
    if (const DWORD hashed = Sha256OfFile(file, computed); hashed != ERROR_SUCCESS) {
        return hashed;
    }
    ProcessDigestCache().insert(identity, computed);
    digest = computed;
    return ERROR_SUCCESS;
}

}  // namespace

DWORD Sha256OfFile(HANDLE file, Sha256Digest& digest)
{
    DigestBuilder builder(BCRYPT_SHA256_ALGORITHM);
    std::vector<UCHAR> chunk(kReadChunkBytes);
    for (;;) {
        DWORD read = 0;
        // Reading goes on from the handle's current position; a read of zero bytes marks the end
        // of the file.
        if (!::ReadFile(file, chunk.data(), kReadChunkBytes, &read, nullptr)) {
            return ::GetLastError();
        }
        if (read == 0) {
            break;
        }
        if (const DWORD added = builder.add(chunk.data(), read); added != 0) {
            return added;
        }
    }
    Sha256Digest result{};
    if (const DWORD finished = builder.finish(result.data(), static_cast<ULONG>(result.size())); finished != 0) {
        return finished;
    }
    digest = result;
    return ERROR_SUCCESS;
}

DWORD ZvCheckModuleTrust(const wchar_t* fullPath, TrustedFile& trusted)
{
    // The text is judged before anything is opened, so a UNC or device path is refused without
    // reaching the server or device.
    switch (ClassifyPath(fullPath)) {
    case PathPlace::Relative:
        QLOG_ERROR(L"ZvCheckModuleTrust - Invalid parameter: %s is not a full path", Printable(fullPath));
        return ERROR_INVALID_PARAMETER;
    case PathPlace::Elsewhere:
        QLOG_ERROR(L"ZvCheckModuleTrust - %s is not on a local fixed drive", fullPath);
        return kNotTrusted;
    case PathPlace::LocalFixed:
        break;
    }
    // Readers only, from the open until the caller lets go.
    TrustedFile opened;
    // FILE_SHARE_READ alone makes the open fail while another handle writes or deletes, and keeps
    // such handles out while this one is held.
    opened.file_.reset(::CreateFileW(fullPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!opened.file_) {
        const DWORD error = ::GetLastError();
        QLOG_ERROR(L"ZvCheckModuleTrust - Cannot open %s: %lu", fullPath, error);
        return error;
    }
    std::wstring finalPath;
    if (const DWORD checked = CheckOpenedFile(fullPath, opened.file_.get(), finalPath); checked != ERROR_SUCCESS) {
        return checked;
    }
    opened.path_ = WithoutLongPrefix(finalPath);
    // The listed name is the final path's last component, so a link or short name is looked up
    // under the name of the file actually opened.
    opened.nameOffset_ = opened.path_.find_last_of(L'\\') + 1;
    // The list is read before hashing, so a file without an entry is never read.
    const std::vector<Sha256Digest> listed = ListedDigests(opened.listedName());
    if (listed.empty()) {
        QLOG_ERROR(L"ZvCheckModuleTrust - No trusted digest is listed for %s (%s)", opened.listedName(), fullPath);
        return kNotTrusted;
    }
    // Read before hashing because it is the cache key; the share mode keeps it matching the
    // content that gets hashed.
    if (const DWORD read = ReadFileIdentity(opened.file_.get(), opened.identity_); read != ERROR_SUCCESS) {
        QLOG_ERROR(L"ZvCheckModuleTrust - Cannot identify %s: %lu", fullPath, read);
        return read;
    }
    if (const DWORD hashed = DigestOf(opened.file_.get(), opened.identity_, opened.digest_);
        hashed != ERROR_SUCCESS) {
        QLOG_ERROR(L"ZvCheckModuleTrust - Cannot hash %s: 0x%08X", fullPath, hashed);
        return hashed;
    }
    if (std::find(listed.begin(), listed.end(), opened.digest_) == listed.end()) {
        QLOG_ERROR(L"ZvCheckModuleTrust - %s does not match a digest listed for %s", fullPath, opened.listedName());
        return kNotTrusted;
    }
    // Moving only at the end leaves the caller's TrustedFile untouched by any refusal.
    trusted = std::move(opened);
    return ERROR_SUCCESS;
}

DWORD ZvCheckModuleTrust(const wchar_t* fullPath)
{
    // The file closes again when trusted goes out of scope on return.
    TrustedFile trusted;
    return ZvCheckModuleTrust(fullPath, trusted);
}

}  // namespace Tessel
