/*
 * Splits a Windows path into drive, folder, name and extension, joins selected parts back
 * together, and caches the split of the host executable's path.
 */
#include "dll/ExecutablePath.h"

#include "wrappers/ModulePath.h"

namespace Tessel::internal {

PathParts SplitPath(const std::wstring& path)
{
    PathParts parts;
    size_t rest = 0;
    if (path.size() >= 2 && path[1] == L':') {
        parts.drive = path.substr(0, 2);
        rest = 2;
    }
    const size_t lastSeparator = path.find_last_of(L"\\/");
    // With no separator after the drive, the name starts right after it. Example: "C:\dir\app.exe"
    // gives drive "C:", folder "\dir\", name "app" and extension ".exe".
    const size_t nameStart = lastSeparator == std::wstring::npos || lastSeparator < rest ? rest : lastSeparator + 1;
    parts.folder = path.substr(rest, nameStart - rest);
    const size_t dot = path.find_last_of(L'.');
    // A dot before the name start belongs to a folder, so "C:\v1.2\app" has no extension.
    const size_t extensionStart = dot == std::wstring::npos || dot < nameStart ? path.size() : dot;
    parts.name = path.substr(nameStart, extensionStart - nameStart);
    parts.extension = path.substr(extensionStart);
    return parts;
}

std::wstring PathText(const PathParts& parts, unsigned mask)
{
    std::wstring text;
    if ((mask & kPartDrive) != 0) {
        text += parts.drive;
    }
    if ((mask & kPartFolder) != 0) {
        text += parts.folder;
    }
    if ((mask & kPartName) != 0) {
        text += parts.name;
    }
    if ((mask & kPartExtension) != 0) {
        text += parts.extension;
    }
    return text;
}

const PathParts& ExecutablePathParts()
{
    // Computed on the first call only; C++ runs this static initialisation once, even with
    // concurrent first callers.
    static const PathParts parts = SplitPath(ModuleFilePath(nullptr));
    return parts;
}

}  // namespace Tessel::internal
