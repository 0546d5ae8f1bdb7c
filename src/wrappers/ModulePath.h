#pragma once

#include <windows.h>

#include <string>

namespace Tessel {

// The full path of a loaded module (null: the process's executable), however
// long. 0 on success; the system's error code otherwise, path untouched.
DWORD ModuleFilePath(HMODULE module, std::wstring& path);

// The part of a path after its last backslash (the whole path without one).
std::wstring FileNamePart(const std::wstring& path);

}  // namespace Tessel
