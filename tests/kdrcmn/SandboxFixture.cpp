/*
 * Provides the shared fixtures of the sandbox tests: finding and running quillon-host beside the
 * test program, following the journal it writes, overriding HKLM values for a test, initializing
 * COM, making temporary folders, and small path and file helpers. Tests call EnsureSandbox first,
 * which runs "quillon-host setup" once per process. JournalPath reads the journal's location from
 * the sandbox settings key, and JournalWatch records the journal's size at construction, so its
 * later reads return only lines appended afterwards. ScopedRegistryValue, ComApartment and
 * TempFolder each undo their change in their destructor.
 */
#include "kdrcmn/SandboxFixture.h"

#include "trust/ModuleTrust.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shellapi.h>

#include <cwchar>
#include <cwctype>
#include <mutex>

namespace QuillonTest {

using Tessel::UniqueFile;
using Tessel::UniqueKernelHandle;
using Tessel::UniqueKey;

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    // Cutting after the last backslash keeps it: "C:\build\bin\tests.exe" gives "C:\build\bin\".
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

DWORD RunHost(const std::wstring& arguments)
{
    const std::wstring host = BinFolder() + L"quillon-host.exe";
    // CreateProcessW may write into its command-line buffer, so it gets a writable string. The
    // program path is quoted so that a folder with blanks stays one argument.
    std::wstring commandLine = L"\"" + host + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(host.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &process)) {
        // The creation error is returned in place of an exit code.
        return ::GetLastError();
    }
    // Both handles are closed on every return from here on.
    UniqueKernelHandle processHandle(process.hProcess);
    UniqueKernelHandle threadHandle(process.hThread);
    // 60000 ms is one minute. On a timeout the process is not terminated, and WAIT_TIMEOUT is
    // returned.
    if (::WaitForSingleObject(processHandle.get(), 60000) != WAIT_OBJECT_0) {
        return WAIT_TIMEOUT;
    }
    // Starts at 1 so that a failed GetExitCodeProcess reads as a failure, not as success.
    DWORD exitCode = 1;
    ::GetExitCodeProcess(processHandle.get(), &exitCode);
    return exitCode;
}

void EnsureSandbox()
{
    static std::once_flag once;
    static DWORD exitCode = 1;
    // Later calls reuse the first result without running the host again. The assertion sits
    // outside call_once, so every caller reports a failed setup.
    std::call_once(once, [] { exitCode = RunHost(L"setup"); });
    ASSERT_EQ(0u, exitCode) << "quillon-host setup failed";
}

std::wstring JournalPath()
{
    wchar_t buffer[MAX_PATH] = {};
    // RegGetValueW takes the size in bytes. RRF_SUBKEY_WOW6464KEY reads the 64-bit view. If the
    // read fails, the buffer stays zeroed and an empty path is returned.
    DWORD size = sizeof(buffer);
    ::RegGetValueW(HKEY_LOCAL_MACHINE, kSandboxSettingsKey, L"JournalPath", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                   nullptr, buffer, &size);
    return buffer;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(::towlower(c));
    }
    return text;
}

std::wstring WithForwardSlashes(std::wstring text)
{
    for (wchar_t& c : text) {
        c = c == L'\\' ? L'/' : c;
    }
    return text;
}

std::wstring ShortPath(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    // GetShortPathNameW returns the size it needs (MAX_PATH or more) when the buffer is too small,
    // and 0 on failure. Both cases give an empty string.
    return length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

std::wstring UniqueTag()
{
    // The tick count in milliseconds makes the text differ between runs that get the same process
    // id.
    return std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64());
}

std::string ReadFileBytes(const std::wstring& path)
{
    // The share modes let a file still open for writing elsewhere, such as the journal, be read. A
    // file that cannot be opened gives an empty string.
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    if (!file) {
        return bytes;
    }
    char chunk[4096];
    DWORD read = 0;
    // The loop ends at end of file, when read is 0, or on a read error, keeping what was read so
    // far.
    while (::ReadFile(file.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0) {
        bytes.append(chunk, read);
    }
    return bytes;
}

std::wstring DigestHexOf(const std::wstring& path)
{
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    Tessel::Sha256Digest digest{};
    if (!file || Tessel::Sha256OfFile(file.get(), digest) != ERROR_SUCCESS) {
        return L"";
    }
    std::wstring hex;
    for (const auto byte : digest) {
        wchar_t pair[3];
        // A size of 3 leaves room for two hex digits and a null, so the 32 digest bytes give 64
        // characters.
        std::swprintf(pair, 3, L"%02x", byte);
        hex += pair;
    }
    return hex;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps others out while it is
    // written.
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file.valid()) << "cannot write " << std::string(path.begin(), path.end());
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

// Records how long the journal is now. A journal that cannot be read counts as 0 bytes, so all its
// later lines are new.
JournalWatch::JournalWatch() : startBytes_(ReadFileBytes(JournalPath()).size()) {}

std::vector<std::wstring> JournalWatch::newLines() const
{
    const std::string bytes = ReadFileBytes(JournalPath());
    std::vector<std::wstring> lines;
    // Each call reads the whole file again and starts from the recorded offset, so lines returned
    // before are returned again.
    size_t position = startBytes_;
    while (position < bytes.size()) {
        size_t end = bytes.find('\n', position);
        if (end == std::string::npos) {
            break;  // a line still being written
        }
        const std::string line = bytes.substr(position, end - position);
        std::wstring wide(line.size(), L'\0');
        // UTF-8 never needs more UTF-16 units than it has bytes, so line.size() units are enough.
        // If the conversion fails, length is 0 and an empty line is kept in its place.
        const int length = ::MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &wide[0],
                                                 static_cast<int>(wide.size()));
        wide.resize(static_cast<size_t>(length > 0 ? length : 0));
        lines.push_back(wide);
        position = end + 1;
    }
    return lines;
}

bool JournalWatch::waitUntil(const std::function<bool(const std::wstring&)>& matches, DWORD timeoutMs) const
{
    // The do-while scans at least once, even with a timeout of 0. Between scans it sleeps 50 ms.
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    do {
        for (const std::wstring& line : newLines()) {
            if (matches(line)) {
                return true;
            }
        }
        ::Sleep(50);
    } while (::GetTickCount64() < deadline);
    return false;
}

bool JournalWatch::waitFor(const std::wstring& text, DWORD timeoutMs) const
{
    // Matches a case-sensitive substring anywhere in the line.
    return waitUntil([&text](const std::wstring& line) { return line.find(text) != std::wstring::npos; }, timeoutMs);
}

bool JournalWatch::waitForLine(const std::wstring& expected, DWORD timeoutMs) const
{
    // Matches the whole line, ignoring case.
    return waitUntil([&expected](const std::wstring& line) { return ::_wcsicmp(line.c_str(), expected.c_str()) == 0; },
                     timeoutMs);
}

ScopedRegistryValue::ScopedRegistryValue(std::wstring keyPath, std::wstring name)
    : keyPath_(std::move(keyPath)), name_(std::move(name))
{
    DWORD size = 0;
    // The first call passes no buffer and only learns the size. The second call reads into data_.
    // If the value is absent, or the second read fails, existed_ stays false and the destructor
    // deletes the value.
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND |
                       RRF_SUBKEY_WOW6464KEY, &type_, nullptr, &size) == ERROR_SUCCESS) {
        data_.resize(size);
        existed_ = ::RegGetValueW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), name_.c_str(),
                                  RRF_RT_ANY | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY, &type_, data_.data(),
                                  &size) == ERROR_SUCCESS;
        // Shrinks the buffer to the size the second read actually returned.
        data_.resize(size);
    }
}

ScopedRegistryValue::~ScopedRegistryValue()
{
    // Restores the original type and bytes, or deletes the value if it was not there before,
    // undoing any setText, setNumber or remove made during the test.
    if (existed_) {
        write(type_, data_.data(), static_cast<DWORD>(data_.size()));
    } else {
        remove();
    }
}

void ScopedRegistryValue::write(DWORD type, const void* data, DWORD size)
{
    UniqueKey key;
    // KEY_WOW64_64KEY matches the 64-bit view used when reading. The key is created if it is
    // missing, and a failure to write is ignored.
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                          nullptr, key.put(), nullptr) == ERROR_SUCCESS) {
        ::RegSetValueExW(key.get(), name_.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    }
}

void ScopedRegistryValue::setText(const std::wstring& text, DWORD type)
{
    // A REG_MULTI_SZ text carries its inner nulls; one more ends the list.
    write(type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void ScopedRegistryValue::setNumber(DWORD number)
{
    write(REG_DWORD, &number, sizeof(number));
}

void ScopedRegistryValue::remove()
{
    UniqueKey key;
    // The key is opened, not created: if it is missing there is no value to delete.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.put()) ==
        ERROR_SUCCESS) {
        ::RegDeleteValueW(key.get(), name_.c_str());
    }
}

// If COM is already initialized on the thread, the call returns S_FALSE. That still counts as
// SUCCEEDED and needs its own CoUninitialize. A call that fails, such as one for a thread in
// another apartment mode, is not undone.
ComApartment::ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}

ComApartment::~ComApartment()
{
    if (SUCCEEDED(result_)) {
        ::CoUninitialize();
    }
}

TempFolder::TempFolder()
{
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    // The interlocked counter gives each TempFolder in the process its own name, even across
    // threads.
    static LONG counter = 0;
    path_ = std::wstring(base) + L"quillon-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(::InterlockedIncrement(&counter)) + L"\\";
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder()
{
    // The trailing backslash is cut off, as RemoveFolderTree requires.
    RemoveFolderTree(path_.substr(0, path_.size() - 1));
}

void RemoveFolderTree(const std::wstring& folder)
{
    // SHFileOperation wants a double-null-terminated list.
    std::wstring from = folder;
    // The pushed character is one null, and c_str's terminator is the second.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // FOF_NO_UI suppresses confirmation and error dialogs. The result is not checked.
    operation.fFlags = FOF_NO_UI;
    ::SHFileOperationW(&operation);
}

}  // namespace QuillonTest
