#include "trust/LocalPath.h"

#include <windows.h>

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
        if (path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\' && IsDriveRoot(path + 4) &&
            path[6] == L'\\') {
            return OnDrive(path[4]);
        }
        return PathPlace::Elsewhere;
    }
    if (path[0] == L'\\' && path[1] == L'?' && path[2] == L'?' && path[3] == L'\\') {
        return PathPlace::Elsewhere;  // the object manager's own names
    }
    return PathPlace::Relative;
}

}  // namespace Tessel
