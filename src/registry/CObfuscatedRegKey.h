#pragma once

#include "registry/CRegKey.h"
#include "registry/CRegKeyImpl.h"

namespace Basalt {

// Stores every value it writes, and expects every value it reads, as a
// scrambled block (ScrambledValue.h) of type REG_BINARY. Reads report the
// value's own type, so the typed reads and writes work as on a plain key.
// A value stored in plain form reads as 13.
class CObfuscatedRegKeyImpl : public internal::CRegKeyImpl {
public:
    // 87 when neither the size nor the type is asked for; 13 for a value that
    // is not a sound scrambled block. Texts (REG_SZ, REG_MULTI_SZ) come back
    // as UTF-16; a text buffer that is too small is zero-filled (234).
    LONG QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* bytes) override;
    // Texts are stored as UTF-8; a text that is not well-formed UTF-16 gives
    // ERROR_NO_UNICODE_TRANSLATION.
    LONG SetValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes) override;
};

class CObfuscatedRegKey : public CRegKey {
public:
    CObfuscatedRegKey();
};

}  // namespace Basalt
