#pragma once

#include "wrappers/UniqueHandle.h"

#include <windows.h>

#include <array>
#include <optional>
#include <string>

// Entry points of the suite's utility library, resolved by name; an entry the
// library does not export stays null.
class ZvUtilFunctions {
public:
    // Names in table order; the two null names are entries that are never
    // resolved.
    static constexpr size_t kEntryCount = 55;
    static const std::array<const char*, kEntryCount> kNames;

    // Result non-zero when the process is an administrator; *reserved must be 0.
    using ZvIsNTAdminFunction = BOOL(WINAPI*)(DWORD* reserved);

    void resolve(HMODULE library) noexcept;
    void clear() noexcept { entries_.fill(nullptr); }
    FARPROC entry(size_t index) const noexcept { return entries_[index]; }
    size_t resolvedCount() const noexcept;
    ZvIsNTAdminFunction isNTAdmin() const noexcept;

private:
    std::array<FARPROC, kEntryCount> entries_{};
};

// Binds the utility library at run time. load tries, in order: the folder of
// the process's executable, the folder stored in "zvutil64_install_dir", the
// newest version folder below the platform folder's "zvutil" and the platform
// folder itself. A file that is not loaded yet must pass ZvCheckModuleTrust;
// it is held from the check until it is loaded, and its own imports come from
// its folder and the system folder only. The library is freed when the
// binding is destroyed.
class ZvUtilBinding {
public:
    // fileName: name of the library file, without folder.
    explicit ZvUtilBinding(const wchar_t* fileName = L"ZvUtil.dll");
    ZvUtilBinding(const ZvUtilBinding&) = delete;
    ZvUtilBinding& operator=(const ZvUtilBinding&) = delete;
    ~ZvUtilBinding();

    // 0 on success, with the module handle set and the entry points resolved;
    // 126 when the library cannot be found or loaded (entries stay null).
    DWORD load();

    HMODULE module() const noexcept { return module_.get(); }
    const ZvUtilFunctions& functions() const noexcept { return functions_; }

    // One attempt from one folder: 2 when the file does not exist there, the
    // trust result, the loader's error, 574 on an exception; else 0.
    DWORD loadFrom(const std::wstring& folder);

private:
    std::wstring fileName_;
    Tessel::UniqueLibrary module_;
    // Part of the binding's layout in the suite; initialised and deleted with
    // the binding, taken by nothing in this module.
    CRITICAL_SECTION lock_;
    ZvUtilFunctions functions_;
};

// Registry values under HKLM\SOFTWARE\Zelvora\Platform used by the binding.
constexpr const wchar_t* kPlatformKey = L"SOFTWARE\\Zelvora\\Platform";
constexpr const wchar_t* kZvUtilInstallDirValue = L"zvutil64_install_dir";
constexpr const wchar_t* kCommonFilesDirValue = L"CommonFiles Dir64";

// The platform folder in short form with a trailing backslash: "CommonFiles
// Dir64" (quotes around the whole value removed), else the common program
// files folder + "\Zelvora\Platform". 232 when neither can be determined; 161
// (ERROR_BAD_PATHNAME, logged as an Error) when the folder is not a full path,
// so that nothing relative to the current folder is searched; the error of
// the short-form conversion (e.g. 2 or 3 when the folder does not exist).
DWORD PlatformFolder(std::wstring& folder);

// The entry "base\a,b,c,d" (a plain directory) with the greatest four numbers,
// compared in order; the first listed wins a tie. Nothing when none exists. A
// name counts only when it is exactly four decimal numbers of at most 65535
// separated by commas; a directory with any other name is skipped with a
// Warning record.
std::optional<std::wstring> NewestVersionFolder(const std::wstring& base);

// True when the process token holds the Administrators group, enabled.
bool ProcessIsAdministrator();
