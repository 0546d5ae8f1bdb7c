/*
 * Reads sandbox settings from HKLM, appends lines to the journal, and splits module paths and
 * command lines. ReadText and ReadNumber each open the key afresh, and UniqueKey closes it on
 * every return. Journal looks up its path through ReadText on each call, so nothing is cached and
 * a changed setting applies to the next line.
 */
#include "SandboxSuite.h"
#include "SandboxOwners.h"

#include <vector>

namespace Sandbox {

namespace {

// HKLM\<path> opened for reading; empty when it cannot be opened.
UniqueKey OpenForReading(const wchar_t* path)
{
    HKEY key = nullptr;
    // KEY_WOW64_64KEY reads the 64-bit registry view even from a 32-bit process.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return UniqueKey();  // what a failed open leaves in key is no key to close
    }
    return UniqueKey(key);
}

}  // namespace

std::optional<std::wstring> ReadText(const wchar_t* keyPath, const wchar_t* name)
{
    const UniqueKey key = OpenForReading(keyPath);
    if (key.get() == nullptr) {
        return std::nullopt;
    }
    wchar_t buffer[1024] = {};
    DWORD type = 0;
    // One wchar_t is held back so the zeroed buffer stays terminated even when the stored string
    // lacks its terminator. That allows at most 1023 characters; a longer value fails the query
    // and yields nullopt.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

std::optional<DWORD> ReadNumber(const wchar_t* keyPath, const wchar_t* name)
{
    const UniqueKey key = OpenForReading(keyPath);
    if (key.get() == nullptr) {
        return std::nullopt;
    }
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof(value);
    // The type check keeps a string or other value from being read as a number, and a value larger
    // than four bytes fails the query.
    if (::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        return std::nullopt;
    }
    return value;
}

void Journal(const std::wstring& line)
{
    const auto path = ReadText(kSettingsKey, kJournalPathValue);
    if (!path || path->empty()) {
        return;
    }
    const std::wstring text = line + L"\n";
    // The first call only measures. With an explicit length, no terminator is counted, so bytes is
    // exactly the line plus "\n".
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                            nullptr, nullptr);
    if (bytes <= 0) {
        return;
    }
    std::vector<char> utf8(static_cast<size_t>(bytes));
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                          nullptr);
    // Appends from several processes land whole: one write per line.
    const UniqueFile file(::CreateFileW(path->c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    ::WriteFile(file.get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring ModuleFolder(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    // GetModuleFileNameW returns MAX_PATH when it truncates and 0 when it fails. Either case
    // yields an empty text and so an empty folder.
    std::wstring text(path, length < MAX_PATH ? length : 0);
    const size_t slash = text.find_last_of(L"\\/");
    // The separator is kept. Example: C:\x\a.dll gives C:\x\.
    return slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1);
}

const wchar_t* CommandLineArguments(const wchar_t* commandLine)
{
    const wchar_t* p = commandLine;
    // A quoted name ends at the closing quote, and an unclosed quote runs to the end. An unquoted
    // name ends at the first blank. Example: "C:\P F\h.exe"  send x gives send x. commandLine must
    // not be null.
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') {
            ++p;
        }
        if (*p == L'"') {
            ++p;
        }
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t') {
            ++p;
        }
    }
    while (*p == L' ' || *p == L'\t') {
        ++p;
    }
    return p;
}

}  // namespace Sandbox
