#include "trust/ModuleTrust.h"

#include "wrappers/BCryptHandles.h"
#include "wrappers/UniqueHandle.h"

#include <wintrust.h>

#include <cwctype>
#include <string>
#include <vector>

namespace Tessel {

namespace {

constexpr DWORD kReadChunkBytes = 64 * 1024;

bool IsFullPath(const wchar_t* path)
{
    if (path[0] == L'\\' && path[1] == L'\\') {
        return path[2] != L'\0';
    }
    return std::iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

const wchar_t* FileNameOf(const wchar_t* path)
{
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        if (*p == L'\\' || *p == L'/') {
            name = p + 1;
        }
    }
    return name;
}

// BCrypt reports NTSTATUS values; they are passed on as they are (non-zero).
DWORD FromNtStatus(NTSTATUS status)
{
    return static_cast<DWORD>(status);
}

int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    return -1;
}

// Every well-formed digest in the text; malformed tokens are skipped.
void ParseDigests(const std::wstring& text, std::vector<Sha256Digest>& digests)
{
    size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && HexValue(text[position]) < 0) {
            ++position;
        }
        const size_t start = position;
        while (position < text.size() && HexValue(text[position]) >= 0) {
            ++position;
        }
        if (position - start != 64) {
            continue;
        }
        Sha256Digest digest{};
        for (size_t i = 0; i < digest.size(); ++i) {
            digest[i] = static_cast<std::uint8_t>(HexValue(text[start + 2 * i]) * 16 + HexValue(text[start + 2 * i + 1]));
        }
        digests.push_back(digest);
    }
}

// The digests listed for the file name; empty when the list or the entry is
// missing or holds no well-formed digest.
std::vector<Sha256Digest> ListedDigests(const wchar_t* fileName)
{
    std::vector<Sha256Digest> digests;
    UniqueKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTrustedListKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) !=
        ERROR_SUCCESS) {
        return digests;
    }
    DWORD type = 0;
    DWORD size = 0;
    std::vector<wchar_t> data;
    LSTATUS status = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
        status = ::RegQueryValueExW(key.get(), fileName, nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS) {
            return digests;
        }
        data.assign(size / sizeof(wchar_t) + 1, L'\0');
        status = ::RegQueryValueExW(key.get(), fileName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_MULTI_SZ)) {
        return digests;
    }
    // Text and separators alike: the nulls of a REG_MULTI_SZ split digests.
    std::wstring text(data.data(), size / sizeof(wchar_t));
    ParseDigests(text, digests);
    return digests;
}

}  // namespace

DWORD Sha256OfFile(HANDLE file, Sha256Digest& digest)
{
    UniqueBCryptAlgorithm algorithm;
    NTSTATUS status = ::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        return FromNtStatus(status);
    }
    UniqueBCryptHash hash;
    status = ::BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
        return FromNtStatus(status);
    }
    std::vector<UCHAR> chunk(kReadChunkBytes);
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file, chunk.data(), kReadChunkBytes, &read, nullptr)) {
            return ::GetLastError();
        }
        if (read == 0) {
            break;
        }
        status = ::BCryptHashData(hash.get(), chunk.data(), read, 0);
        if (!BCRYPT_SUCCESS(status)) {
            return FromNtStatus(status);
        }
    }
    Sha256Digest result{};
    status = ::BCryptFinishHash(hash.get(), result.data(), static_cast<ULONG>(result.size()), 0);
    if (!BCRYPT_SUCCESS(status)) {
        return FromNtStatus(status);
    }
    digest = result;
    return ERROR_SUCCESS;
}

DWORD ZvCheckModuleTrust(const wchar_t* fullPath, HANDLE* keepOpen)
{
    if (fullPath == nullptr || fullPath[0] == L'\0' || !IsFullPath(fullPath)) {
        return ERROR_INVALID_PARAMETER;
    }
    UniqueFile file(::CreateFileW(fullPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        return ::GetLastError();
    }
    const std::vector<Sha256Digest> listed = ListedDigests(FileNameOf(fullPath));
    if (listed.empty()) {
        return static_cast<DWORD>(TRUST_E_NOSIGNATURE);
    }
    Sha256Digest digest{};
    if (const DWORD hashed = Sha256OfFile(file.get(), digest); hashed != ERROR_SUCCESS) {
        return hashed;
    }
    for (const Sha256Digest& candidate : listed) {
        if (candidate == digest) {
            if (keepOpen != nullptr) {
                *keepOpen = file.release();
            }
            return ERROR_SUCCESS;
        }
    }
    return static_cast<DWORD>(TRUST_E_NOSIGNATURE);
}

DWORD ZvCheckModuleTrust(const wchar_t* fullPath)
{
    return ZvCheckModuleTrust(fullPath, nullptr);
}

}  // namespace Tessel
