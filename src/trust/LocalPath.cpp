#include "trust/LocalPath.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>

namespace Tessel {

namespace {

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// "X:\" or "X:/".
bool IsDriveRoot(const wchar_t* text)
{
    return std::iswalpha(text[0]) && text[0] < 0x80 && text[1] == L':' && IsSeparator(text[2]);
}

// "\\?\" or "\\.\" in either slash.
bool IsNamespacePrefix(const wchar_t* text)
{
    return IsSeparator(text[0]) && IsSeparator(text[1]) && (text[2] == L'?' || text[2] == L'.') &&
           IsSeparator(text[3]);
}

// "\\?\X:\", the long form of a drive path, in backslashes only.
bool IsLongDrivePath(const wchar_t* text)
{
    return text[0] == L'\\' && text[1] == L'\\' && text[2] == L'?' && text[3] == L'\\' && IsDriveRoot(text + 4) &&
           text[6] == L'\\';
}

// "\??\", the object manager's own names.
bool IsObjectName(const wchar_t* text)
{
    return text[0] == L'\\' && text[1] == L'?' && text[2] == L'?' && text[3] == L'\\';
}

PathPlace OnDrive(wchar_t letter)
{
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    return ::GetDriveTypeW(root) == DRIVE_FIXED ? PathPlace::LocalFixed : PathPlace::Elsewhere;
}

}  // namespace

PathPlace ClassifyPath(const wchar_t* path)
{
    if (path == nullptr || path[0] == L'\0') {
        return PathPlace::Relative;
    }
    if (IsDriveRoot(path)) {
        return OnDrive(path[0]);
    }
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        // Only the long form of a drive path stays local; the rest of the
        // namespace (UNC, devices, volumes, pipes) is not a local disk file.
        if (IsLongDrivePath(path)) {
            return OnDrive(path[4]);
        }
        return PathPlace::Elsewhere;
    }
    if (IsObjectName(path)) {
        return PathPlace::Elsewhere;
    }
    return PathPlace::Relative;
}

bool IsDevicePath(const wchar_t* path)
{
    if (path == nullptr) {
        return false;
    }
    return (IsNamespacePrefix(path) && !IsLongDrivePath(path)) || IsObjectName(path);
}

bool NamesStream(const wchar_t* path)
{
    if (path == nullptr) {
        return false;
    }
    const wchar_t* rest = path;
    if (std::iswalpha(path[0]) && path[1] == L':') {
        rest = path + 2;
    } else if (IsNamespacePrefix(path) && std::iswalpha(path[4]) && path[5] == L':') {
        rest = path + 6;
    }
    return std::wcschr(rest, L':') != nullptr;
}

}  // namespace Tessel
