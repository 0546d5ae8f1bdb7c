#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Basalt {
namespace internal {

// One open registry key and its typed reads and writes. The raw read and the
// raw write (QueryValue, SetValue) are the two places where a variant changes
// how values are stored; every typed operation goes through them.
//
// Results are Win32 error codes: 87 for a closed key or a missing argument;
// 13 for a value whose type or form is not the one asked for; 234 when the
// caller's buffer is too small (the size then says what is needed). Typed
// reads leave their outputs untouched on failure. Not thread-safe: one thread
// at a time.
class CRegKeyImpl {
public:
    // The longest key name, 255 characters, and its terminator.
    static constexpr DWORD kKeyNameChars = 256;

    CRegKeyImpl() = default;
    CRegKeyImpl(const CRegKeyImpl&) = delete;
    CRegKeyImpl& operator=(const CRegKeyImpl&) = delete;
    // Closes the key (deleting it first when asked to).
    virtual ~CRegKeyImpl();

    // Raw read and write; sizes in bytes. A null name is the key's default value.
    virtual LONG QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* bytes);
    // 87 when data is null or bytes is 0.
    virtual LONG SetValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes);

    LONG SetGUIDValue(const wchar_t* name, REFGUID value);
    LONG SetBinaryValue(const wchar_t* name, const void* data, DWORD bytes);
    LONG SetDWORDValue(const wchar_t* name, DWORD value);
    LONG SetQWORDValue(const wchar_t* name, ULONGLONG value);
    // REG_SZ or REG_EXPAND_SZ, terminator included. 13 for a null text.
    LONG SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type);
    // list: strings each with its terminator, ended by an empty string. 13 for a null list.
    LONG SetMultiStringValue(const wchar_t* name, const wchar_t* list);

    // The GUID text in braces. value is cleared first; 13 when the text is not a GUID.
    LONG QueryGUIDValue(const wchar_t* name, GUID& value);
    // REG_BINARY only. data null: asks the size.
    LONG QueryBinaryValue(const wchar_t* name, void* data, DWORD* bytes);
    LONG QueryDWORDValue(const wchar_t* name, DWORD& value);
    LONG QueryQWORDValue(const wchar_t* name, ULONGLONG& value);
    // REG_SZ or REG_EXPAND_SZ, without its terminator. 14 when out of memory.
    LONG QueryStringValue(const wchar_t* name, std::wstring& value);
    // REG_SZ or REG_EXPAND_SZ into buffer; chars is its size in characters and
    // becomes the length with the terminator. buffer null: asks the size. 13
    // when the stored text has an odd byte count or no terminator.
    LONG QueryStringValue(const wchar_t* name, wchar_t* buffer, ULONG* chars);
    // REG_MULTI_SZ into buffer; sizes as above. 122 for a buffer of fewer than
    // 2 characters; 13 when the data does not end with two terminators.
    LONG QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, ULONG* chars);

    LONG GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD* bytes);
    LONG SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);

    // Create and Open replace the key held only when they succeed. The view
    // bits of access (KEY_WOW64_64KEY, KEY_WOW64_32KEY) are kept for deleting
    // sub-keys. disposition is written also on failure.
    LONG Create(HKEY parent, const wchar_t* subKey, wchar_t* keyClass, DWORD options, REGSAM access,
                LPSECURITY_ATTRIBUTES security, DWORD* disposition);
    LONG Open(HKEY parent, const wchar_t* subKey, REGSAM access);
    LONG Flush();
    // nameChars: the buffer's size in characters, then the name's length.
    LONG EnumKey(DWORD index, wchar_t* name, DWORD* nameChars, FILETIME* lastWritten);
    LONG NotifyChangeKeyValue(bool watchSubtree, DWORD filter, HANDLE event, bool asynchronous);
    // The sub-key must have no sub-keys of its own.
    LONG DeleteSubKey(const wchar_t* name);
    // The sub-key and everything below it.
    LONG RecurseDeleteKey(const wchar_t* name);
    LONG DeleteValue(const wchar_t* name);
    // Adds an entry that grants Everyone full access (inherited by sub-keys)
    // to the key's DACL, and with recursive to every sub-key's.
    LONG GrantEveryoneFullAccess(bool recursive);

    // Deletes the key with everything below it when delete-on-close is set,
    // then closes; the key is forgotten in every case.
    LONG Close();
    // Hands the key over without closing it.
    HKEY Detach() noexcept;
    // Takes key over (closing the one held before).
    void Attach(HKEY key);
    HKEY GetHandle() const noexcept { return key_; }
    void SetDeleteOnClose(bool deleteOnClose) noexcept { deleteOnClose_ = deleteOnClose; }
    bool IsDeleteOnClose() const noexcept { return deleteOnClose_; }

private:
    struct Scratch;
    LONG ReadInto(const wchar_t* name, DWORD capacity, Scratch& scratch);
    LONG ReadText(const wchar_t* name, DWORD type, wchar_t* buffer, ULONG* chars, size_t terminators);
    LONG ReadFixed(const wchar_t* name, DWORD type, void* value, DWORD bytes);
    void Replace(HKEY key, REGSAM view);

    HKEY key_ = nullptr;
    REGSAM view_ = 0;
    bool deleteOnClose_ = false;
};

}  // namespace internal
}  // namespace Basalt
