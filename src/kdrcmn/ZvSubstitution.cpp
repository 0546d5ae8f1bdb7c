/*
 * Both public functions follow one path. RunOnText checks the pointers and turns std::bad_alloc
 * into 8. SplitRootKey turns the key path into a root and a subkey, which is opened for query.
 * ValueNames lists the value names, and ReadTextValue reads each REG_SZ value through the reader.
 * DeliverExpandedText then hands the text out under the caller's size. The *Text functions do the
 * same work on std::wstring and can be called on their own.
 */
#include "kdrcmn/ZvSubstitution.h"

#include "registry/RegistryPath.h"
#include "wrappers/UniqueHandle.h"

#include <cwchar>
#include <new>
#include <vector>

namespace {

using Tessel::UniqueKey;

constexpr const wchar_t* kQueryParamsSubkey = L"\\QueryParams";

// Opens the key a path names with query access.
LSTATUS OpenForQuery(const std::wstring& subkey, HKEY root, UniqueKey& key)
{
    return ::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE, key.put());
}

// The value names of a key in registry index order; names that fail to
// enumerate are skipped. The error of asking the key for its value count.
LSTATUS ValueNames(HKEY key, std::vector<std::wstring>& names)
{
    DWORD count = 0;
    DWORD longestName = 0;
    const LSTATUS status = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                              &longestName, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // longestName excludes the terminator, while RegEnumValueW wants room for it; a name that grew
    // after the query fails to enumerate and is skipped.
    std::vector<wchar_t> name(static_cast<size_t>(longestName) + 1);
    for (DWORD index = 0; index < count; ++index) {
        DWORD chars = static_cast<DWORD>(name.size());
        if (::RegEnumValueW(key, index, name.data(), &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
            names.emplace_back(name.data(), chars);
        }
    }
    return ERROR_SUCCESS;
}

// A REG_SZ value of the open key that fits kZvValueChars; nothing for a value
// that does not read, does not fit or has another type.
std::optional<std::wstring> ReadTextValue(Tessel::ZvRegAPI& reader, HKEY key, const std::wstring& name,
                                          DWORD readFlags)
{
    std::vector<wchar_t> buffer(kZvValueChars, L'\0');
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (reader.ZvRegReadValue(key, nullptr, name.c_str(), &type, buffer.data(), &size, readFlags) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    // The reader reports bytes, terminator included; capping at the buffer and stopping at the
    // first null leaves only the text, so "ab\0" yields "ab".
    const size_t units = size / sizeof(wchar_t) < buffer.size() ? size / sizeof(wchar_t) : buffer.size();
    return std::wstring(buffer.data(), ::wcsnlen(buffer.data(), units));
}

// Every occurrence of pattern in text replaced, left to right; the inserted
// value is not searched again.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern, const std::wstring& value)
{
    std::wstring replaced;
    size_t from = 0;
    // The next search starts after the inserted value, so a value that contains its own pattern
    // cannot loop.
    for (size_t found; (found = text.find(pattern, from)) != std::wstring::npos; from = found + pattern.size()) {
        replaced.append(text, from, found - from);
        replaced += value;
    }
    replaced.append(text, from, std::wstring::npos);
    return replaced;
}

bool Carries(const std::wstring& url, const wchar_t* separator, const std::wstring& name)
{
    // The search looks for separator, name and "=", such as "?a=" or "&a=", anywhere in the URL
    // and is case-sensitive.
    return url.find(separator + name + L"=") != std::wstring::npos;
}

// The text form of a public function, with its arguments checked and memory
// exhaustion turned into 8.
template <typename Step>
DWORD RunOnText(const wchar_t* input, DWORD* size, Step step)
{
    if (input == nullptr || size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    try {
        return step(std::wstring(input));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace

bool SplitRootKey(const wchar_t* path, std::wstring& subkey, HKEY& root)
{
    if (path == nullptr) {
        return false;
    }
    const wchar_t* slash = std::wcschr(path, L'\\');
    // A path ending right after its first backslash, such as "HKCU\", has no subkey and is
    // rejected.
    if (slash == nullptr || slash[1] == L'\0') {
        return false;
    }
    HKEY named = nullptr;
    Basalt::HiveFromName(path, static_cast<size_t>(slash - path), named);
    // If HiveFromName leaves named null, the whole path, first part included, becomes the subkey
    // below HKEY_LOCAL_MACHINE.
    const wchar_t* rest = named != nullptr ? slash + 1 : path;
    // The limit keeps the subkey plus its terminator within kZvSubkeyChars, so at most 259
    // characters are accepted.
    if (std::wcslen(rest) >= kZvSubkeyChars) {
        return false;
    }
    subkey.assign(rest);
    root = named != nullptr ? named : HKEY_LOCAL_MACHINE;
    return true;
}

DWORD SubstituteVariablesText(const wchar_t* keyPath, const std::wstring& input, DWORD readFlags,
                              Tessel::ZvRegAPI& reader, std::optional<std::wstring>& result)
{
    std::wstring subkey;
    HKEY root = nullptr;
    UniqueKey key;
    // A path that does not split and a key that does not open both collapse into 87.
    if (!SplitRootKey(keyPath, subkey, root) || OpenForQuery(subkey, root, key) != ERROR_SUCCESS) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<std::wstring> names;
    if (const LSTATUS listed = ValueNames(key.get(), names); listed != ERROR_SUCCESS) {
        return static_cast<DWORD>(listed);
    }
    // nullopt tells the callers to write nothing, neither the buffer nor the size.
    if (names.empty()) {
        result.reset();
        return ERROR_SUCCESS;
    }
    std::wstring text = input;
    // Values are applied one after another, so later values also replace text inserted earlier.
    // With a="%b%" and b="x" in that order, "%a%" ends as "x"; in the order b then a it ends as
    // "%b%".
    for (const std::wstring& name : names) {
        const std::optional<std::wstring> value = ReadTextValue(reader, key.get(), name, readFlags);
        if (!value) {
            continue;
        }
        // The pattern is the name plus two percent signs and a terminator; a 518-character name
        // needs 521 units, which aborts the whole substitution and leaves result untouched.
        if (name.size() + 3 > kZvFormattedChars) {
            return ERROR_NOT_ENOUGH_MEMORY;  // the pattern "%name%" cannot be formatted
        }
        text = ReplaceAll(text, L"%" + name + L"%", *value);
    }
    result = std::move(text);
    return ERROR_SUCCESS;
}

DWORD AppendQueryParamsText(const wchar_t* keyPath, const std::wstring& input, DWORD readFlags,
                            Tessel::ZvRegAPI& reader, std::wstring& result)
{
    std::wstring subkey;
    HKEY root = nullptr;
    if (!SplitRootKey(keyPath, subkey, root)) {
        return ERROR_INVALID_PARAMETER;
    }
    subkey += kQueryParamsSubkey;
    // "\QueryParams" adds 12 characters, so a 248-character subkey reaches 260 and gives 122.
    if (subkey.size() >= kZvSubkeyChars) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::wstring url = input;
    UniqueKey key;
    std::vector<std::wstring> names;
    // A QueryParams key that does not open or list is not an error: the URL stays as the input.
    if (OpenForQuery(subkey, root, key) == ERROR_SUCCESS && ValueNames(key.get(), names) == ERROR_SUCCESS) {
        // Only the input decides the first separator, so the first appended parameter gets "?"
        // only when the input has none.
        const bool hasQuery = input.find(L'?') != std::wstring::npos;
        bool first = true;
        for (const std::wstring& name : names) {
            const std::optional<std::wstring> value = ReadTextValue(reader, key.get(), name, readFlags);
            // "?name=value" takes name + value + 2 units plus a terminator. A 10-character name
            // with a 507-character value (519) is kept; with 508 characters (520) it is skipped.
            // Only the original input is searched for names it already carries.
            if (!value || name.size() + value->size() + 2 >= kZvFormattedChars || Carries(input, L"?", name) ||
                Carries(input, L"&", name)) {
                continue;
            }
            url += first && !hasQuery ? L'?' : L'&';
            url += name + L"=" + *value;
            first = false;
        }
    }
    result = std::move(url);
    return ERROR_SUCCESS;
}

DWORD DeliverExpandedText(const std::wstring& text, wchar_t* buffer, DWORD* size)
{
    // needed is the length plus one, which would wrap to 0 at MAXDWORD, so such a length is
    // reported as out of memory.
    if (text.size() >= MAXDWORD) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    const DWORD needed = static_cast<DWORD>(text.size() + 1);
    const DWORD available = *size;
    *size = needed;
    if (buffer == nullptr) {
        return ERROR_SUCCESS;
    }
    if (available < needed) {
        return ERROR_MORE_DATA;
    }
    // needed includes the terminator, so the copy ends the text with a null.
    std::wmemcpy(buffer, text.c_str(), needed);
    return ERROR_SUCCESS;
}

DWORD SubstituteVariables(const wchar_t* keyPath, const wchar_t* input, DWORD readFlags, wchar_t* buffer,
                          DWORD* size, Tessel::ZvRegAPI& reader)
{
    return RunOnText(input, size, [&](const std::wstring& text) {
        std::optional<std::wstring> substituted;
        const DWORD result = SubstituteVariablesText(keyPath, text, readFlags, reader, substituted);
        // A success with no substituted text returns before delivery, so *size keeps the caller's
        // value.
        if (result != ERROR_SUCCESS || !substituted) {
            return result;
        }
        return DeliverExpandedText(*substituted, buffer, size);
    });
}

DWORD AppendQueryParams(const wchar_t* keyPath, const wchar_t* input, DWORD readFlags, wchar_t* buffer, DWORD* size,
                        Tessel::ZvRegAPI& reader)
{
    return RunOnText(input, size, [&](const std::wstring& text) {
        std::wstring url;
        const DWORD result = AppendQueryParamsText(keyPath, text, readFlags, reader, url);
        // A successful AppendQueryParamsText always sets url, so the text is always delivered.
        return result == ERROR_SUCCESS ? DeliverExpandedText(url, buffer, size) : result;
    });
}
