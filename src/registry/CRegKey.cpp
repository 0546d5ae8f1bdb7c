/*
 * Implements each CRegKey method as a single call on the shared implementation object, passing the
 * arguments through and returning its Win32 result unchanged. No checks or state live here. What a
 * call does depends on which CRegKeyImpl, plain or derived, the key was built with. All copies of
 * a key act on the same handle.
 */
#include "registry/CRegKey.h"

#include <utility>

namespace Basalt {

// The default key uses the plain implementation, whose SetValue writes the bytes exactly as given.
// No key is open until Create, Open or Attach succeeds.
CRegKey::CRegKey() : impl_(std::make_shared<internal::CRegKeyImpl>()) {}

CRegKey::CRegKey(std::shared_ptr<internal::CRegKeyImpl> impl) : impl_(std::move(impl)) {}

// The implementation closes the key when its last owner lets it go.
CRegKey::~CRegKey() = default;

LONG CRegKey::QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* bytes)
{
    // Goes to the implementation's virtual QueryValue, so an overriding implementation decides the
    // stored form, and the typed reads built on it follow that form.
    return impl_->QueryValue(name, type, data, bytes);
}

LONG CRegKey::SetValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes)
{
    return impl_->SetValue(name, type, data, bytes);
}

LONG CRegKey::SetGUIDValue(const wchar_t* name, REFGUID value)
{
    return impl_->SetGUIDValue(name, value);
}

LONG CRegKey::SetBinaryValue(const wchar_t* name, const void* data, DWORD bytes)
{
    return impl_->SetBinaryValue(name, data, bytes);
}

LONG CRegKey::SetDWORDValue(const wchar_t* name, DWORD value)
{
    return impl_->SetDWORDValue(name, value);
}

LONG CRegKey::SetQWORDValue(const wchar_t* name, ULONGLONG value)
{
    return impl_->SetQWORDValue(name, value);
}

LONG CRegKey::SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type)
{
    return impl_->SetStringValue(name, text, type);
}

LONG CRegKey::SetMultiStringValue(const wchar_t* name, const wchar_t* list)
{
    return impl_->SetMultiStringValue(name, list);
}

LONG CRegKey::QueryGUIDValue(const wchar_t* name, GUID& value)
{
    return impl_->QueryGUIDValue(name, value);
}

LONG CRegKey::QueryBinaryValue(const wchar_t* name, void* data, DWORD* bytes)
{
    return impl_->QueryBinaryValue(name, data, bytes);
}

LONG CRegKey::QueryDWORDValue(const wchar_t* name, DWORD& value)
{
    return impl_->QueryDWORDValue(name, value);
}

LONG CRegKey::QueryQWORDValue(const wchar_t* name, ULONGLONG& value)
{
    return impl_->QueryQWORDValue(name, value);
}

LONG CRegKey::QueryStringValue(const wchar_t* name, std::wstring& value)
{
    return impl_->QueryStringValue(name, value);
}

LONG CRegKey::QueryStringValue(const wchar_t* name, wchar_t* buffer, ULONG* chars)
{
    return impl_->QueryStringValue(name, buffer, chars);
}

LONG CRegKey::QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, ULONG* chars)
{
    return impl_->QueryMultiStringValue(name, buffer, chars);
}

LONG CRegKey::GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD* bytes)
{
    return impl_->GetKeySecurity(information, descriptor, bytes);
}

LONG CRegKey::SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor)
{
    return impl_->SetKeySecurity(information, descriptor);
}

LONG CRegKey::Create(HKEY parent, const wchar_t* subKey, wchar_t* keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, DWORD* disposition)
{
    return impl_->Create(parent, subKey, keyClass, options, access, security, disposition);
}

LONG CRegKey::Open(HKEY parent, const wchar_t* subKey, REGSAM access)
{
    return impl_->Open(parent, subKey, access);
}

LONG CRegKey::Flush()
{
    return impl_->Flush();
}

LONG CRegKey::EnumKey(DWORD index, wchar_t* name, DWORD* nameChars, FILETIME* lastWritten)
{
    return impl_->EnumKey(index, name, nameChars, lastWritten);
}

LONG CRegKey::NotifyChangeKeyValue(bool watchSubtree, DWORD filter, HANDLE event, bool asynchronous)
{
    return impl_->NotifyChangeKeyValue(watchSubtree, filter, event, asynchronous);
}

LONG CRegKey::DeleteSubKey(const wchar_t* name)
{
    return impl_->DeleteSubKey(name);
}

LONG CRegKey::RecurseDeleteKey(const wchar_t* name)
{
    return impl_->RecurseDeleteKey(name);
}

LONG CRegKey::DeleteValue(const wchar_t* name)
{
    return impl_->DeleteValue(name);
}

LONG CRegKey::GrantEveryoneFullAccess(bool recursive)
{
    return impl_->GrantEveryoneFullAccess(recursive);
}

// Closing through one copy closes the handle for every copy that shares the implementation. A key
// marked delete-on-close is also deleted at this point.
LONG CRegKey::Close()
{
    return impl_->Close();
}

// The handle is taken out of the shared implementation, so every copy is left holding no key, and
// the caller becomes responsible for closing it.
HKEY CRegKey::Detach() noexcept
{
    return impl_->Detach();
}

// The key held before is closed first, and for every copy, since they share the implementation.
void CRegKey::Attach(HKEY key)
{
    impl_->Attach(key);
}

// The handle stays owned by the implementation and is valid only until some copy closes, detaches
// or replaces the key.
HKEY CRegKey::GetHandle() const noexcept
{
    return impl_->GetHandle();
}

}  // namespace Basalt
