#pragma once

namespace Tessel {

// Where a path leads, judged by its text and the type of its drive.
enum class PathPlace {
    Relative,    // empty, relative, drive-relative ("C:x") or rooted on the current drive ("\x")
    LocalFixed,  // "X:\..." or "\\?\X:\..." on a drive of type DRIVE_FIXED
    Elsewhere,   // any other drive type, UNC in any spelling ("\\h\s", "//h/s", "\\?\UNC\"),
                 // device and object paths ("\\.\", "\\?\GLOBALROOT\", "\??\")
};

// Costs one question to the mount manager for a drive path.
PathPlace ClassifyPath(const wchar_t* path);

// True for names in the device and object namespaces ("\\.\", "//./",
// "\\?\" other than a drive path, "\??\"): opening one may reach a pipe, a
// port or a volume rather than a file.
bool IsDevicePath(const wchar_t* path);

// True when a colon follows anywhere but in the drive ("C:", "\\?\C:"):
// "name:stream" and "name::$DATA" name a stream of a file, not the file.
bool NamesStream(const wchar_t* path);

}  // namespace Tessel
