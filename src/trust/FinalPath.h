#pragma once

#include <windows.h>

#include <string>

namespace Tessel {

// The opened file's own name as the file system gives it ("\\?\C:\dir\name",
// "\\?\UNC\server\share\name"), after every spelling of the path that led to
// it (8.3 names, trailing dots and blanks, "/", "..", links) has been
// resolved. Empty when the system cannot name it.
std::wstring FinalPathOf(HANDLE file);

// The same name in the form programs and the shell take: "C:\dir\name",
// "\\server\share\name". Other names are returned as they are.
std::wstring WithoutLongPrefix(const std::wstring& finalPath);

}  // namespace Tessel
