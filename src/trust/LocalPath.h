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

}  // namespace Tessel
