/*
 * Gets the name the file system gives an open file and strips the long-path prefix from it, so
 * callers see the name their handle actually reached.
 */
#include "trust/FinalPath.h"

#include <vector>

namespace Tessel {

namespace {

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr size_t kLongPrefixChars = 4;
constexpr wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";
constexpr size_t kLongUncPrefixChars = 8;

}  // namespace

std::wstring FinalPathOf(HANDLE file)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return std::wstring();
        }
        // A short buffer makes the call return the size needed counting the terminator; a fitting
        // one returns the length without it. For example, a 300-character name in 260 slots
        // returns 301, the buffer grows to 302, and the next call returns 300.
        if (length < buffer.size()) {
            return std::wstring(buffer.data(), length);
        }
        buffer.resize(length + 1);
    }
}

std::wstring WithoutLongPrefix(const std::wstring& finalPath)
{
    // UNC is tested first because its prefix also begins with "\\?\": "\\?\UNC\srv\sh\x" becomes
    // "\\srv\sh\x", not "UNC\srv\sh\x".
    if (finalPath.compare(0, kLongUncPrefixChars, kLongUncPrefix) == 0) {
        return L"\\\\" + finalPath.substr(kLongUncPrefixChars);
    }
    if (finalPath.compare(0, kLongPrefixChars, kLongPrefix) == 0) {
        return finalPath.substr(kLongPrefixChars);
    }
    return finalPath;
}

}  // namespace Tessel
