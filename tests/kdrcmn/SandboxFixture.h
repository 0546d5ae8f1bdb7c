#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace QuillonTest {

// Folder of the test program (build/bin), with a trailing backslash; the
// sandbox binaries are built beside it.
std::wstring BinFolder();

// Runs quillon-host (beside the test program) with the arguments and waits
// up to a minute: its exit code, or the error that kept it from finishing.
DWORD RunHost(const std::wstring& arguments);

// Runs "quillon-host setup" (idempotent) once per test process.
void EnsureSandbox();

// Path of the sandbox journal as set up.
std::wstring JournalPath();

// Lines of the journal written after construction (UTF-8 turned to UTF-16).
class JournalWatch {
public:
    JournalWatch();
    std::vector<std::wstring> newLines() const;
    // Waits (up to timeoutMs) for a new line containing the text; programs
    // started through the shell write asynchronously.
    bool waitFor(const std::wstring& text, DWORD timeoutMs = 10000) const;
    // Waits the same way for a new line equal to line, compared without
    // regard to case (paths in it are spelled as the system spells them).
    bool waitForLine(const std::wstring& line, DWORD timeoutMs = 10000) const;

private:
    bool waitUntil(const std::function<bool(const std::wstring&)>& matches, DWORD timeoutMs) const;

    size_t startBytes_;
};

// One HKLM value (64-bit view) put into a state for a test and restored to
// what it was when the owner goes.
class ScopedRegistryValue {
public:
    ScopedRegistryValue(std::wstring keyPath, std::wstring name);
    ScopedRegistryValue(const ScopedRegistryValue&) = delete;
    ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;
    ~ScopedRegistryValue();

    void setText(const std::wstring& text, DWORD type = REG_SZ);
    void setNumber(DWORD number);
    void remove();

private:
    void write(DWORD type, const void* data, DWORD size);

    std::wstring keyPath_;
    std::wstring name_;
    bool existed_ = false;
    DWORD type_ = REG_NONE;
    std::vector<BYTE> data_;
};

// COM for the test's thread.
class ComApartment {
public:
    ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment();

private:
    HRESULT result_;
};

// A fresh temporary folder, removed with its content at the end.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    // With a trailing backslash.
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// Text helpers for comparing paths.
std::wstring Lower(std::wstring text);
std::wstring WithForwardSlashes(std::wstring text);
// The 8.3 form of an existing path; empty when the system gives none.
std::wstring ShortPath(const std::wstring& path);
// Process id and tick count: a text no earlier run has written.
std::wstring UniqueTag();
// Removes a folder (no trailing backslash) with everything in it.
void RemoveFolderTree(const std::wstring& folder);

std::string ReadFileBytes(const std::wstring& path);
// SHA-256 of the file in lower-case hex, as the trusted list holds it; empty
// when the file cannot be read.
std::wstring DigestHexOf(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

constexpr const wchar_t* kTrustedKey = L"SOFTWARE\\Zelvora\\Plexa\\Trusted";
constexpr const wchar_t* kSandboxFailuresKey = L"SOFTWARE\\Zelvora\\Sandbox\\UiHelperFailures";
constexpr const wchar_t* kSandboxSettingsKey = L"SOFTWARE\\Zelvora\\Sandbox";

}  // namespace QuillonTest
