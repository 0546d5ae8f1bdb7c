#pragma once

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

// The suite's privileged helper, a COM local server that performs writes the
// calling process may not make. Implemented outside the module (the interface
// has external linkage so that calls through it are never assumed to have no
// implementation).

// {20966775-18A4-4299-B8E3-772C336B52A7}
constexpr CLSID CLSID_ZvAdminPrivilegeOperationHelper = {
    0x20966775, 0x18A4, 0x4299, {0xB8, 0xE3, 0x77, 0x2C, 0x33, 0x6B, 0x52, 0xA7}};

// {5D0B92D9-3A32-4B51-B3E5-1E569294E785}
constexpr IID IID_IZvAdminPrivilegeOperationHelper = {
    0x5D0B92D9, 0x3A32, 0x4B51, {0xB3, 0xE5, 0x1E, 0x56, 0x92, 0x94, 0xE7, 0x85}};

struct IZvAdminPrivilegeOperationHelper : public IUnknown {
    // Writes one value: data holds size bytes; reserved is 0.
    virtual HRESULT STDMETHODCALLTYPE SetRegistryValue(HKEY root, BSTR keyPath, BSTR valueName, DWORD type,
                                                       DWORD size, const BYTE* data, DWORD reserved) = 0;
};
