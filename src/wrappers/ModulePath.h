#pragma once

#include <windows.h>

#include <string>

namespace Tessel {

// The full path of module's file (null: the executable), however long;
// empty when the system cannot give it.
std::wstring ModuleFilePath(HMODULE module);

// The part of a path after its last backslash or slash.
std::wstring PathFileName(const std::wstring& path);

}  // namespace Tessel
