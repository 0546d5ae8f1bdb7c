#pragma once

#include <windows.h>

namespace Tessel {

// Reads one registry value. size is in bytes, in and out. Result: Win32 code.
class ZvRegAPI {
public:
    virtual DWORD ZvRegReadValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName, DWORD* type,
                                 void* data, DWORD* size, DWORD flags) = 0;

protected:
    ~ZvRegAPI() = default;
};

}  // namespace Tessel
