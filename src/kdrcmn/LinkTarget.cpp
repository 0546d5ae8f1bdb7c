/*
 * Classifies a link handed to ExecuteUrl and turns it into a FileTarget. A "file" link is
 * length-checked on its raw characters, loses its query and fragment and is decoded by
 * PathCreateFromUrlW. Any other link is cut after its first ".exe" into a path and parameters.
 * Callers take the kind from KindOfLink and pass it to FileTargetOfLink.
 */
#include "kdrcmn/LinkTarget.h"

#include "Logging/LogCall.h"

#include <shlwapi.h>

#include <cwchar>
#include <vector>

namespace {

constexpr wchar_t kFileScheme[] = L"file:";
// Character counts of the literals above, without terminators; they must match those strings.
constexpr size_t kFileSchemeChars = 5;
constexpr wchar_t kProgramExtension[] = L".exe";
constexpr size_t kProgramExtensionChars = 4;

DWORD FileUrlTarget(const wchar_t* link, FileTarget& target)
{
    // Checked before PathCreateFromUrlW runs, so no parser sees an overlong link.
    if (IsOverlongFileLink(link)) {
        QLOG_ERROR(L"ExecuteUrl - Refused a file link of %u characters: its path is longer than %u characters",
                   static_cast<unsigned>(std::wcslen(link)), static_cast<unsigned>(kMaxFileLinkPathChars));
        return ERROR_INVALID_PARAMETER;
    }
    const std::wstring text(link);
    const size_t extraStart = text.find_first_of(L"?#");
    const std::wstring location = text.substr(0, extraStart);
    // Decoding only shortens the text, so the path fits the link's length.
    std::vector<wchar_t> path(location.size() + 1);
    DWORD chars = static_cast<DWORD>(path.size());
    // chars enters as the buffer's size in characters; a successful conversion to an empty path is
    // refused as well.
    const HRESULT converted = ::PathCreateFromUrlW(location.c_str(), path.data(), &chars, 0);
    if (FAILED(converted) || path[0] == L'\0') {
        QLOG_ERROR(L"ExecuteUrl - %s names no file path (0x%08X)", link, static_cast<unsigned>(converted));
        return ERROR_INVALID_PARAMETER;
    }
    // Every field is set, so a reused FileTarget keeps nothing from an earlier link.
    target.path = path.data();
    target.parameters.clear();
    target.extra = extraStart == std::wstring::npos ? std::wstring() : text.substr(extraStart);
    target.fromFileUrl = true;
    return ERROR_SUCCESS;
}

void PathTarget(const wchar_t* link, FileTarget& target)
{
    // The first ".exe" in any case counts, even inside a folder name: "C:\a.exe.d\b" gives path
    // "C:\a.exe" and parameters "d\b".
    const wchar_t* found = ::StrStrIW(link, kProgramExtension);
    const wchar_t* end = found != nullptr ? found + kProgramExtensionChars : nullptr;
    // When ".exe" ends the text or is absent, the whole link is the path.
    if (end != nullptr && *end != L'\0') {
        // One separating character after ".exe" is dropped.
        target.path.assign(link, static_cast<size_t>(end - link));
        // end + 1 stays inside the string because *end is not the terminator; "C:\a.exe /s" gives
        // parameters "/s".
        target.parameters = end + 1;
    } else {
        target.path = link;
        target.parameters.clear();
    }
    target.extra.clear();
    target.fromFileUrl = false;
}

}  // namespace

LinkKind KindOfLink(const wchar_t* link)
{
    if (::_wcsnicmp(link, kFileScheme, kFileSchemeChars) == 0 || ::UrlIsFileUrlW(link)) {
        return LinkKind::FileUrl;
    }
    // The file scheme has already been taken, so PathIsURLW only separates web links from plain
    // paths.
    return ::PathIsURLW(link) ? LinkKind::Web : LinkKind::Path;
}

bool IsOverlongFileLink(const wchar_t* link)
{
    // Null, or any text that does not begin with "file:", is never overlong.
    if (link == nullptr || ::_wcsnicmp(link, kFileScheme, kFileSchemeChars) != 0) {
        return false;
    }
    const wchar_t* rest = link + kFileSchemeChars;
    while (*rest == L'/' || *rest == L'\\') {
        ++rest;
    }
    // Strictly longer: a remainder of exactly 259 characters passes.
    return std::wcslen(rest) > kMaxFileLinkPathChars;
}

DWORD FileTargetOfLink(const wchar_t* link, LinkKind kind, FileTarget& target)
{
    // Only a FileUrl can fail; Web and Path links both go through PathTarget, which always
    // succeeds.
    if (kind == LinkKind::FileUrl) {
        return FileUrlTarget(link, target);
    }
    PathTarget(link, target);
    return ERROR_SUCCESS;
}
