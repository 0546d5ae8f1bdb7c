#pragma once

#include <string>

// Whether a file name is of a type that runs as a program or a script when
// the shell opens it.

// The extension as the file system reads the name: of the last component,
// after trailing dots, blanks and separators, which the system drops. Empty
// when the name has none.
std::wstring EffectiveExtension(const std::wstring& path);

// True when the name's effective extension is of a program or script type.
bool IsProgramOrScriptName(const std::wstring& path);
