#pragma once

#include <windows.h>

#include <string>

namespace Tessel {

// Reads of single values below HKEY_LOCAL_MACHINE, each opening the key for
// reading, reading and closing again, so that a caller can be given a
// substitute. 0 on success; MODULE_STATUS_UNSUCCESSFUL when the key cannot be
// opened or the value cannot be read as asked. The output is written only on
// success.
class RegistryAPI {
public:
    virtual ~RegistryAPI() = default;

    // A REG_SZ or REG_EXPAND_SZ (not expanded) of at most 259 characters; a
    // longer text is a failure, never cut.
    virtual DWORD readString(const std::wstring& keyPath, const std::wstring& valueName, std::wstring& value);
    // A REG_DWORD.
    virtual DWORD readDword(const std::wstring& keyPath, const std::wstring& valueName, DWORD& value);
};

}  // namespace Tessel
