/*
 * Declares the public key type as a thin handle around a shared CRegKeyImpl. The value, key and
 * security operations are virtual, so a derived key can replace any of them; the four handle
 * operations at the end are not. Because copies share one implementation, Close, Detach or Attach
 * on any copy changes the key for all of them.
 */
#pragma once

#include "registry/CRegKeyImpl.h"

#include <windows.h>

#include <memory>
#include <string>

namespace Basalt {

// Owns one open registry key through its implementation object; every
// operation forwards to it (see CRegKeyImpl for what each one does). Copies
// share the implementation, and the key is closed when the last of them goes.
class CRegKey {
public:
    // Holds a new plain implementation with no key open. Values cannot be read or written until
    // Create, Open or Attach has given it a key.
    CRegKey();
    // Shares impl (which must not be null).
    explicit CRegKey(std::shared_ptr<internal::CRegKeyImpl> impl);
    // Copying shares impl_ rather than opening a second handle, so the copies see each other's
    // Open, Close and delete-on-close.
    CRegKey(const CRegKey&) = default;
    CRegKey& operator=(const CRegKey&) = default;
    // Virtual so that a derived key is destroyed correctly through a CRegKey pointer. The handle
    // itself is released by the implementation.
    virtual ~CRegKey();

    virtual LONG QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* bytes);
    virtual LONG SetValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes);
    virtual LONG SetGUIDValue(const wchar_t* name, REFGUID value);
    virtual LONG SetBinaryValue(const wchar_t* name, const void* data, DWORD bytes);
    virtual LONG SetDWORDValue(const wchar_t* name, DWORD value);
    virtual LONG SetQWORDValue(const wchar_t* name, ULONGLONG value);
    // type is the registry type stored for the text, REG_SZ unless REG_EXPAND_SZ is passed.
    virtual LONG SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type = REG_SZ);
    virtual LONG SetMultiStringValue(const wchar_t* name, const wchar_t* list);
    virtual LONG QueryGUIDValue(const wchar_t* name, GUID& value);
    virtual LONG QueryBinaryValue(const wchar_t* name, void* data, DWORD* bytes);
    virtual LONG QueryDWORDValue(const wchar_t* name, DWORD& value);
    virtual LONG QueryQWORDValue(const wchar_t* name, ULONGLONG& value);
    virtual LONG QueryStringValue(const wchar_t* name, std::wstring& value);
    virtual LONG QueryStringValue(const wchar_t* name, wchar_t* buffer, ULONG* chars);
    virtual LONG QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, ULONG* chars);
    virtual LONG GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD* bytes);
    virtual LONG SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
    virtual LONG Create(HKEY parent, const wchar_t* subKey, wchar_t* keyClass = REG_NONE,
                        DWORD options = REG_OPTION_NON_VOLATILE, REGSAM access = KEY_READ | KEY_WRITE,
                        LPSECURITY_ATTRIBUTES security = nullptr, DWORD* disposition = nullptr);
    // access may carry KEY_WOW64_64KEY or KEY_WOW64_32KEY; the implementation keeps those bits for
    // later sub-key deletes.
    virtual LONG Open(HKEY parent, const wchar_t* subKey, REGSAM access = KEY_READ | KEY_WRITE);
    virtual LONG Flush();
    virtual LONG EnumKey(DWORD index, wchar_t* name, DWORD* nameChars, FILETIME* lastWritten = nullptr);
    virtual LONG NotifyChangeKeyValue(bool watchSubtree, DWORD filter, HANDLE event, bool asynchronous = true);
    virtual LONG DeleteSubKey(const wchar_t* name);
    virtual LONG RecurseDeleteKey(const wchar_t* name);
    virtual LONG DeleteValue(const wchar_t* name);
    virtual LONG GrantEveryoneFullAccess(bool recursive);

    // Not virtual: these act on the shared implementation directly, whatever the dynamic type of
    // the key.
    LONG Close();
    HKEY Detach() noexcept;
    void Attach(HKEY key);
    HKEY GetHandle() const noexcept;

private:
    // Not null as long as the constructor's precondition holds, and shared by every copy of this
    // key.
    std::shared_ptr<internal::CRegKeyImpl> impl_;
};

}  // namespace Basalt
