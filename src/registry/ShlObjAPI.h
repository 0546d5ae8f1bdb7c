#pragma once

#include <windows.h>
#include <shlobj.h>

namespace Basalt {

// The shell's known-folder lookup, passed straight through, so that a caller
// can be given a substitute. The path it returns is COM task memory.
class ShlObjAPI {
public:
    virtual ~ShlObjAPI() = default;
    virtual HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folder, DWORD flags, HANDLE token, PWSTR* path);
};

}  // namespace Basalt
