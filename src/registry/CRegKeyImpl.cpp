/*
 * Wraps one registry handle and reduces the typed reads and writes to the two virtual raw
 * operations, so a derived implementation that overrides QueryValue and SetValue changes storage
 * for all of them. Each typed write builds a byte block and ends in SetValue. Typed reads use
 * QueryValue, mostly through ReadInto, which copies the value into a Scratch. ReadFixed or
 * ReadText then checks type, size and terminators before any caller output is written. key_, view_
 * and deleteOnClose_ are set through Replace by Create, Open and Attach, and are cleared by Close
 * and Detach.
 */
#include "registry/CRegKeyImpl.h"

#include "registry/BasaltLog.h"
#include "wrappers/UniqueHandle.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

namespace Basalt {
namespace internal {

namespace {

// The registry-view bits taken from an access mask by Create and Open. They are passed again when
// sub-keys are opened or deleted.
constexpr REGSAM kViewBits = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
// Read, set value, create sub-key, enumerate, notify: what deleting a sub-tree needs.
constexpr REGSAM kDeleteTreeAccess = 0x2001F;
// Room for a GUID's braced text. A longer stored text makes QueryGUIDValue return 234 from the
// string read.
constexpr ULONG kGuidTextChars = 64;

using DeleteKeyExFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// RegDeleteKeyExW when the system has it (it honours the registry view);
// looked up once per process.
DeleteKeyExFunction DeleteKeyEx()
{
    // A function-local static is initialised once, and C++ makes that initialisation thread-safe.
    // It stays null when Advapi32.dll is not loaded or lacks the export.
    static const DeleteKeyExFunction function = [] {
        const HMODULE advapi = ::GetModuleHandleW(L"Advapi32.dll");
        const FARPROC address = advapi != nullptr ? ::GetProcAddress(advapi, "RegDeleteKeyExW") : nullptr;
        return reinterpret_cast<DeleteKeyExFunction>(reinterpret_cast<void*>(address));
    }();
    return function;
}

}  // namespace

// A value read into memory of our own, so that the caller's buffer is written
// only once the value has passed its checks.
struct CRegKeyImpl::Scratch {
    DWORD type = REG_NONE;
    // The size in bytes that the last query reported. After a 234 it is the size needed, not the
    // size of data.
    DWORD bytes = 0;
    std::vector<std::uint8_t> data;
};

CRegKeyImpl::~CRegKeyImpl()
{
    // A key marked delete-on-close is also deleted on destruction, and any error from that or from
    // closing is discarded.
    Close();
}

LONG CRegKeyImpl::QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* bytes)
{
    return ::RegQueryValueExW(key_, name, nullptr, type, static_cast<BYTE*>(data), bytes);
}

LONG CRegKeyImpl::SetValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes)
{
    // Zero-length data is refused, so every typed write that arrives with no bytes fails with 87
    // instead of storing an empty value.
    if (data == nullptr || bytes == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    const LONG result = ::RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), bytes);
    if (result != ERROR_SUCCESS) {
        BASALT_LOG_ERROR(L"Cannot write the registry value %s (%ld).", ShownName(name), result);
    }
    return result;
}

LONG CRegKeyImpl::SetGUIDValue(const wchar_t* name, REFGUID value)
{
    wchar_t text[kGuidTextChars];
    // The GUID is stored as REG_SZ text through SetStringValue, so it takes the same path,
    // including any overriding SetValue, as other text.
    if (::StringFromGUID2(value, text, static_cast<int>(kGuidTextChars)) == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    return SetStringValue(name, text, REG_SZ);
}

LONG CRegKeyImpl::SetBinaryValue(const wchar_t* name, const void* data, DWORD bytes)
{
    return SetValue(name, REG_BINARY, data, bytes);
}

LONG CRegKeyImpl::SetDWORDValue(const wchar_t* name, DWORD value)
{
    return SetValue(name, REG_DWORD, &value, sizeof value);
}

LONG CRegKeyImpl::SetQWORDValue(const wchar_t* name, ULONGLONG value)
{
    return SetValue(name, REG_QWORD, &value, sizeof value);
}

LONG CRegKeyImpl::SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type)
{
    if (text == nullptr) {
        return ERROR_INVALID_DATA;
    }
    // Counted with the terminator: L"abc" is 4 characters, written as 8 bytes. The check keeps the
    // byte count within a DWORD before the cast.
    const size_t chars = std::wcslen(text) + 1;
    if (chars > MAXDWORD / sizeof(wchar_t)) {
        return ERROR_INVALID_PARAMETER;
    }
    return SetValue(name, type, text, static_cast<DWORD>(chars * sizeof(wchar_t)));
}

LONG CRegKeyImpl::SetMultiStringValue(const wchar_t* name, const wchar_t* list)
{
    if (list == nullptr) {
        return ERROR_INVALID_DATA;
    }
    const wchar_t* end = list;
    // Steps over each string and its terminator until an empty string begins. For L"a\0bc\0\0",
    // end moves 2 then 3 and stops at offset 5, so chars is 6 and 12 bytes are written. L"\0"
    // gives 1 character.
    while (*end != L'\0') {
        end += std::wcslen(end) + 1;
    }
    const size_t chars = static_cast<size_t>(end - list) + 1;  // the final empty string
    if (chars > MAXDWORD / sizeof(wchar_t)) {
        return ERROR_INVALID_PARAMETER;
    }
    return SetValue(name, REG_MULTI_SZ, list, static_cast<DWORD>(chars * sizeof(wchar_t)));
}

LONG CRegKeyImpl::ReadInto(const wchar_t* name, DWORD capacity, Scratch& scratch)
{
    // The size first, so that the scratch memory is what the value needs,
    // not what the caller's buffer could hold. A value that grows in between
    // but still fits is read again.
    LONG result = ERROR_MORE_DATA;
    // Each pass asks the size, then reads into memory of exactly that size. If the second query
    // reports 234 because the value grew, the loop asks again, at most 4 times in all. A value
    // larger than capacity returns 234 at once, with scratch.bytes set to the size needed.
    for (int attempt = 0; attempt < 4 && result == ERROR_MORE_DATA; ++attempt) {
        DWORD needed = 0;
        result = QueryValue(name, &scratch.type, nullptr, &needed);
        scratch.bytes = needed;
        if (result != ERROR_SUCCESS || needed > capacity) {
            return result == ERROR_SUCCESS ? ERROR_MORE_DATA : result;
        }
        try {
            // One byte at least, so that a buffer is passed even for an empty value.
            scratch.data.resize(std::max<DWORD>(needed, 1));
        } catch (const std::bad_alloc&) {
            return ERROR_OUTOFMEMORY;
        }
        result = QueryValue(name, &scratch.type, scratch.data.data(), &scratch.bytes);
    }
    return result;
}

LONG CRegKeyImpl::ReadFixed(const wchar_t* name, DWORD type, void* value, DWORD bytes)
{
    Scratch scratch;
    const LONG result = ReadInto(name, bytes, scratch);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) {
        return result;
    }
    // A wrong size lands here either way. A 2-byte REG_DWORD fails the size test. An 8-byte value
    // read as a DWORD exceeds the 4-byte capacity, so ReadInto gives 234, which is also reported
    // as 13.
    if (scratch.type != type || result == ERROR_MORE_DATA || scratch.bytes != bytes) {
        BASALT_LOG_ERROR(L"The registry value %s is not of type %lu and size %lu (type %lu).", ShownName(name), type,
                         bytes, scratch.type);
        return ERROR_INVALID_DATA;
    }
    // value is written only after type and size have both matched.
    std::memcpy(value, scratch.data.data(), bytes);
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::QueryGUIDValue(const wchar_t* name, GUID& value)
{
    // Cleared before reading, so after any failure value holds GUID_NULL, not the caller's old
    // contents.
    value = GUID_NULL;
    wchar_t text[kGuidTextChars];
    ULONG chars = kGuidTextChars;
    const LONG result = QueryStringValue(name, text, &chars);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    GUID parsed;
    // Only a text starting with a brace is handed to IIDFromString, and value is set only after
    // parsing succeeds.
    if (text[0] != L'{' || FAILED(::IIDFromString(text, &parsed))) {
        BASALT_LOG_ERROR(L"The registry value %s does not hold a GUID.", ShownName(name));
        return ERROR_INVALID_DATA;
    }
    value = parsed;
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::QueryBinaryValue(const wchar_t* name, void* data, DWORD* bytes)
{
    if (bytes == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    Scratch scratch;
    // With no buffer only the type and size are asked. Otherwise ReadInto limits the read to
    // *bytes, so a value too large gives 234 with the size needed in *bytes, once its type is
    // REG_BINARY.
    const LONG result = data == nullptr ? QueryValue(name, &scratch.type, nullptr, &scratch.bytes)
                                        : ReadInto(name, *bytes, scratch);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) {
        return result;
    }
    if (scratch.type != REG_BINARY) {
        BASALT_LOG_ERROR(L"The registry value %s is not binary (type %lu).", ShownName(name), scratch.type);
        return ERROR_INVALID_DATA;
    }
    // After a 234 nothing is copied, but *bytes still receives the size.
    if (data != nullptr && result == ERROR_SUCCESS) {
        std::memcpy(data, scratch.data.data(), scratch.bytes);
    }
    *bytes = scratch.bytes;
    return result;
}

LONG CRegKeyImpl::QueryDWORDValue(const wchar_t* name, DWORD& value)
{
    return ReadFixed(name, REG_DWORD, &value, sizeof value);
}

LONG CRegKeyImpl::QueryQWORDValue(const wchar_t* name, ULONGLONG& value)
{
    return ReadFixed(name, REG_QWORD, &value, sizeof value);
}

LONG CRegKeyImpl::QueryStringValue(const wchar_t* name, std::wstring& value)
{
    // The value can grow between asking its size and reading it: ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // chars comes back as the stored length rounded up to whole characters, terminator
        // included. At least one character is allocated, so the buffer passed is never null.
        ULONG chars = 0;
        LONG result = QueryStringValue(name, nullptr, &chars);
        if (result != ERROR_SUCCESS) {
            return result;
        }
        std::wstring text;
        try {
            text.resize(std::max<ULONG>(chars, 1));
        } catch (const std::bad_alloc&) {
            return ERROR_OUTOFMEMORY;
        }
        result = QueryStringValue(name, text.data(), &chars);
        // 234 here means the value grew after its size was asked. After 4 such passes the method
        // returns 234 and value is left untouched.
        if (result == ERROR_MORE_DATA) {
            continue;
        }
        if (result != ERROR_SUCCESS) {
            return result;
        }
        // Trimmed at the first zero character, which drops the terminator and anything after an
        // embedded zero.
        text.resize(std::wcslen(text.c_str()));
        value.swap(text);
        return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
}

LONG CRegKeyImpl::QueryStringValue(const wchar_t* name, wchar_t* buffer, ULONG* chars)
{
    return ReadText(name, REG_SZ, buffer, chars, 1);
}

LONG CRegKeyImpl::QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, ULONG* chars)
{
    // A multi-string needs room for two terminators, so a buffer of 0 or 1 characters is refused
    // before the registry is read.
    if (buffer != nullptr && chars != nullptr && *chars < 2) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    return ReadText(name, REG_MULTI_SZ, buffer, chars, 2);
}

// Text values: REG_SZ also accepts REG_EXPAND_SZ. The data must be whole
// characters ending in terminators zero characters.
LONG CRegKeyImpl::ReadText(const wchar_t* name, DWORD type, wchar_t* buffer, ULONG* chars, size_t terminators)
{
    if (chars == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // The caller's size in characters becomes a byte capacity, clamped so the product fits a
    // DWORD: 64 characters allow 128 bytes.
    const DWORD capacity = static_cast<DWORD>(std::min<ULONGLONG>(ULONGLONG{*chars} * sizeof(wchar_t), MAXDWORD));
    Scratch scratch;
    const LONG result = buffer == nullptr ? QueryValue(name, &scratch.type, nullptr, &scratch.bytes)
                                          : ReadInto(name, capacity, scratch);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) {
        return result;
    }
    // The type is checked even when only the size is asked or the buffer is too small, so a
    // mismatch gives 13 rather than 234.
    if (scratch.type != type && !(type == REG_SZ && scratch.type == REG_EXPAND_SZ)) {
        BASALT_LOG_ERROR(L"The registry value %s is not of type %lu (type %lu).", ShownName(name), type, scratch.type);
        return ERROR_INVALID_DATA;
    }
    if (buffer == nullptr || result == ERROR_MORE_DATA) {
        *chars = (scratch.bytes + 1) / sizeof(wchar_t);
        return result;
    }
    const size_t count = scratch.bytes / sizeof(wchar_t);
    const auto* text = reinterpret_cast<const wchar_t*>(scratch.data.data());
    // For REG_SZ the last character must be zero, for REG_MULTI_SZ the last two. 10 bytes of
    // REG_SZ are 5 characters, and only the fifth is checked.
    if (scratch.bytes % sizeof(wchar_t) != 0 || count < terminators ||
        std::any_of(text + count - terminators, text + count, [](wchar_t c) { return c != L'\0'; })) {
        BASALT_LOG_ERROR(L"The registry value %s is not a terminated text.", ShownName(name));
        return ERROR_INVALID_DATA;
    }
    std::copy_n(text, count, buffer);
    *chars = static_cast<ULONG>(count);
    return ERROR_SUCCESS;
}

LONG CRegKeyImpl::Create(HKEY parent, const wchar_t* subKey, wchar_t* keyClass, DWORD options, REGSAM access,
                         LPSECURITY_ATTRIBUTES security, DWORD* disposition)
{
    HKEY created = nullptr;
    DWORD createdHow = 0;
    const LONG result =
        ::RegCreateKeyExW(parent, subKey, 0, keyClass, options, access, security, &created, &createdHow);
    // Set even on failure, where it stays 0 unless the call wrote it.
    if (disposition != nullptr) {
        *disposition = createdHow;
    }
    if (result == ERROR_SUCCESS) {
        // Only on success is the held key replaced, which closes the old key and, with
        // delete-on-close, deletes it first.
        Replace(created, access & kViewBits);
    }
    return result;
}

LONG CRegKeyImpl::Open(HKEY parent, const wchar_t* subKey, REGSAM access)
{
    HKEY opened = nullptr;
    const LONG result = ::RegOpenKeyExW(parent, subKey, 0, access, &opened);
    if (result == ERROR_SUCCESS) {
        Replace(opened, access & kViewBits);
    }
    return result;
}

void CRegKeyImpl::Replace(HKEY key, REGSAM view)
{
    // Close runs first, so the old key's delete-on-close is honoured and the flag is reset for the
    // new key.
    Close();
    key_ = key;
    view_ = view;
}

LONG CRegKeyImpl::Flush()
{
    return key_ == nullptr ? ERROR_INVALID_PARAMETER : ::RegFlushKey(key_);
}

LONG CRegKeyImpl::EnumKey(DWORD index, wchar_t* name, DWORD* nameChars, FILETIME* lastWritten)
{
    if (key_ == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return ::RegEnumKeyExW(key_, index, name, nameChars, nullptr, nullptr, nullptr, lastWritten);
}

LONG CRegKeyImpl::NotifyChangeKeyValue(bool watchSubtree, DWORD filter, HANDLE event, bool asynchronous)
{
    if (key_ == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return ::RegNotifyChangeKeyValue(key_, watchSubtree, filter, event, asynchronous);
}

LONG CRegKeyImpl::DeleteSubKey(const wchar_t* name)
{
    if (key_ == nullptr || name == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // RegDeleteKeyExW deletes in the view the key was opened with. Without it, RegDeleteKeyW is
    // used, which takes no view.
    if (const DeleteKeyExFunction deleteKeyEx = DeleteKeyEx()) {
        return deleteKeyEx(key_, name, view_, 0);
    }
    return ::RegDeleteKeyW(key_, name);
}

LONG CRegKeyImpl::RecurseDeleteKey(const wchar_t* name)
{
    if (key_ == nullptr || name == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // A local object owns the opened sub-key, so its handle is closed on every early return by its
    // destructor.
    CRegKeyImpl subKey;
    LONG result = subKey.Open(key_, name, kDeleteTreeAccess | view_);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    for (;;) {
        wchar_t child[kKeyNameChars];
        DWORD chars = kKeyNameChars;
        // Index 0 each time, because deleting a child shifts the rest down. The loop ends when
        // enumeration fails, normally because no sub-keys are left.
        if (subKey.EnumKey(0, child, &chars, nullptr) != ERROR_SUCCESS) {
            break;
        }
        result = subKey.RecurseDeleteKey(child);
        if (result != ERROR_SUCCESS) {
            return result;
        }
    }
    // The sub-key's own handle is closed before the key is deleted through its parent.
    subKey.Close();
    result = DeleteSubKey(name);
    if (result != ERROR_SUCCESS) {
        BASALT_LOG_ERROR(L"Cannot delete the registry key \"%s\" (%ld).", name, result);
    }
    return result;
}

LONG CRegKeyImpl::DeleteValue(const wchar_t* name)
{
    if (key_ == nullptr || name == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return ::RegDeleteValueW(key_, name);
}

LONG CRegKeyImpl::Close()
{
    LONG result = ERROR_SUCCESS;
    // A deletion failure is kept as the result over the close result, and the handle is closed and
    // forgotten either way.
    if (key_ != nullptr && deleteOnClose_) {
        // An empty name is the key itself.
        result = RecurseDeleteKey(L"");
    }
    if (key_ != nullptr) {
        const LONG closed = ::RegCloseKey(key_);
        if (result == ERROR_SUCCESS) {
            result = closed;
        }
    }
    key_ = nullptr;
    view_ = 0;
    deleteOnClose_ = false;
    return result;
}

HKEY CRegKeyImpl::Detach() noexcept
{
    // Delete-on-close is cleared too, so this object never deletes the key it has handed over.
    const HKEY key = key_;
    key_ = nullptr;
    view_ = 0;
    deleteOnClose_ = false;
    return key;
}

void CRegKeyImpl::Attach(HKEY key)
{
    // An attached key carries no view bits, so later deletes through RegDeleteKeyExW pass a view
    // of 0.
    Replace(key, 0);
}

}  // namespace internal
}  // namespace Basalt
