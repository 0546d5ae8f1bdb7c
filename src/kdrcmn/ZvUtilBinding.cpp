/*
 * ZvUtilBinding loads a library by a fixed file name, trying several folders in turn, and
 * ZvUtilFunctions looks up each named export into a table of entry points. load() first drops any
 * earlier module and entries, tries the folders in order, and calls resolve only once a module is
 * held. Entries such as isNTAdmin are null when the export is absent. The free functions find the
 * platform folder from a registry value or the common program files folder, pick its highest
 * comma-separated version subfolder, and test the caller's administrator membership.
 */
#include "kdrcmn/ZvUtilBinding.h"

#include "Logging/LogCall.h"
#include "kdrcmn/ErrorCodes.h"
#include "kdrcmn/ZvRegistry.h"
#include "trust/ModuleTrust.h"

#include <shlobj.h>

#include <algorithm>
#include <vector>

using Tessel::UniqueFind;

// Each name's position is the index of its entry in entries_; the two null names (slots 25 and 26)
// keep their slots null.
const std::array<const char*, ZvUtilFunctions::kEntryCount> ZvUtilFunctions::kNames = {
    "ZvModulePathFromCLSIDW", "ZvModulePathFromCLSIDA", "ZvLoadLibraryW", "ZvLoadLibraryA",
    "ZvCreateProcessW", "ZvCreateProcessA", "ZvCreateProcess2W", "ZvCreateProcess2A",
    "ZvIsNTAdmin", "ZvDoesFileExistW", "ZvDoesFileExistA", "ZvGetProgramFilesPathW",
    "ZvGetProgramFilesPathA", "ZvRegDeleteKeyW", "ZvRegDeleteKeyA", "ZvDeleteFilesDeferedW",
    "ZvDeleteFilesDeferedA", "ZvDeleteDirectoryDeferedW", "ZvDeleteDirectoryDeferedA", "ZvCopyFilesW",
    "ZvCopyFilesA", "ZvCreateDirWithPermissions", "ZvGetApplicationDataDirectory", "ZvGetOSVersion",
    "ZvGetOSVersion2", nullptr, nullptr, "ZvGetKDRVersion",
    "ZvShellExecute", "IsPPInstalled", "ZvCreateTask", "ZvDeleteTask",
    "ZvEnableTask", "ZvDisableTask", "ZvIsFullScreen", "ZvIsMetroMode",
    "ZvBeginFSMonitor", "ZvEndFSMonitor", "ZvBeginMetroMonitor", "ZvEndMetroMonitor",
    "LaunchUIHost", "IsUIHostRunning", "ZvGetHardwareID", "ZvGetWindowsID",
    "ZvGetMachineID", "ZvBeginBMMonitor", "ZvEndBMMonitor", "ZvIsIdleMode",
    "ZvIsIdleMode2", "ZvBeginCSMonitor", "ZvEndCSMonitor", "IsCSModeOn",
    "IsCSModeOn2", "GetPlatformType", "GetCPUVendorID",
};

namespace {

constexpr DWORD kErrorNoPlatformFolder = ERROR_NO_DATA;
// The position of "ZvIsNTAdmin" in kNames; it has to move with the table.
constexpr size_t kIsNTAdminIndex = 8;
// 520 bytes is 260 UTF-16 units, the buffer PlatformText reads into.
constexpr DWORD kInstallDirBytes = 520;

std::wstring WithBackslash(std::wstring folder)
{
    if (folder.empty() || folder.back() != L'\\') {
        folder.push_back(L'\\');
    }
    return folder;
}

bool ShortForm(const std::wstring& path, std::wstring& shortPath)
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    if (length == 0) {
        return false;
    }
    // On a short buffer GetShortPathNameW returns the size it needs, which is at least MAX_PATH,
    // so this case is reported as 122.
    if (length >= MAX_PATH) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    shortPath.assign(buffer, length);
    return true;
}

// A non-empty REG_SZ below HKLM\SOFTWARE\Zelvora\Platform.
std::optional<std::wstring> PlatformText(const wchar_t* valueName)
{
    wchar_t buffer[kInstallDirBytes / sizeof(wchar_t)] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof(buffer);
    if (ZvRegReadValue(HKEY_LOCAL_MACHINE, kPlatformKey, valueName, &type, buffer, &size, 0) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    // Forcing the last unit to null keeps the text within the buffer whatever the read left there.
    buffer[std::size(buffer) - 1] = L'\0';
    // An empty value counts as absent, so callers fall back as if it were missing.
    if (buffer[0] == L'\0') {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

// "C:\..." or "\\...": a path that does not depend on the current drive or
// folder (either slash separates).
bool IsFullPath(const std::wstring& path)
{
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    const bool driveLetter = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') ||
                                                  (path[0] >= L'a' && path[0] <= L'z'));
    // "C:\x", "c:/x" and "\\host\share" pass; "C:x", "\x" and "x" do not.
    return (driveLetter && path[1] == L':' && separator(path[2])) ||
           (path.size() >= 2 && separator(path[0]) && separator(path[1]));
}

using Version = std::array<unsigned, 4>;

// Exactly four decimal numbers of at most 65535, separated by commas.
bool ParseVersion(const wchar_t* name, Version& version)
{
    constexpr unsigned kLargest = 65535;
    const wchar_t* c = name;
    for (size_t part = 0; part < version.size(); ++part) {
        // Every part after the first must follow a comma, so "1,2,3" fails for lack of a fourth
        // part.
        if (part > 0 && *c++ != L',') {
            return false;
        }
        if (*c < L'0' || *c > L'9') {
            return false;
        }
        unsigned value = 0;
        for (; *c >= L'0' && *c <= L'9'; ++c) {
            value = value * 10 + static_cast<unsigned>(*c - L'0');
            // The check comes after each digit, so "65536,0,0,0" fails and the value never grows
            // beyond 655359. Leading zeros are accepted: "01,2,3,4" gives {1,2,3,4}.
            if (value > kLargest) {
                return false;
            }
        }
        version[part] = value;
    }
    return *c == L'\0';
}

std::wstring ExecutableFolder()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::wstring();
        }
        // GetModuleFileNameW returns the full buffer size when it truncates, so only a shorter
        // result is complete; otherwise the buffer doubles and the call is repeated.
        if (length < path.size()) {
            std::wstring text(path.data(), length);
            const size_t slash = text.find_last_of(L'\\');
            // The result keeps its trailing backslash, for example "C:\App\x.exe" gives "C:\App\".
            return slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

void ZvUtilFunctions::resolve(HMODULE library) noexcept
{
    for (size_t i = 0; i < kEntryCount; ++i) {
        // A name the module does not export gives a null entry through GetProcAddress.
        entries_[i] = kNames[i] != nullptr ? ::GetProcAddress(library, kNames[i]) : nullptr;
    }
}

size_t ZvUtilFunctions::resolvedCount() const noexcept
{
    size_t count = 0;
    for (FARPROC entry : entries_) {
        // Slots with a null name are never resolved, so they never count.
        count += entry != nullptr ? 1 : 0;
    }
    return count;
}

ZvUtilFunctions::ZvIsNTAdminFunction ZvUtilFunctions::isNTAdmin() const noexcept
{
    // This is null when the export is missing, so the caller must check before calling it.
    return reinterpret_cast<ZvIsNTAdminFunction>(reinterpret_cast<void*>(entries_[kIsNTAdminIndex]));
}

ZvUtilBinding::ZvUtilBinding(const wchar_t* fileName) : fileName_(fileName)
{
    ::InitializeCriticalSection(&lock_);
}

ZvUtilBinding::~ZvUtilBinding()
{
    // The entries are dropped before the module handle is released.
    functions_.clear();
    module_.reset();
    ::DeleteCriticalSection(&lock_);
}

DWORD ZvUtilBinding::loadFrom(const std::wstring& folder)
{
    try {
        const std::wstring path = WithBackslash(folder) + fileName_;
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        // A missing file or a directory gives 2 before any load attempt, so load() moves on to the
        // next folder.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return ERROR_FILE_NOT_FOUND;
        }
        HMODULE loaded = nullptr;
        // A module already mapped at this path is taken as is; GetModuleHandleExW with flags 0
        // adds a reference to it.
        if (::GetModuleHandleExW(0, path.c_str(), &loaded)) {
            module_.reset(loaded);
            return ERROR_SUCCESS;
        }
        // Writers stay out from the hash until the loader has mapped the file.
        Tessel::TrustedFile library;
        if (const DWORD trusted = Tessel::ZvCheckModuleTrust(path.c_str(), library); trusted != ERROR_SUCCESS) {
            // The trust check's code is handed back unchanged and load() then tries the next
            // folder.
            return trusted;
        }
        // Its own dependencies from its folder and the system folder only, not
        // from the process's search path.
        loaded = ::LoadLibraryExW(library.path().c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (loaded == nullptr) {
            return ::GetLastError();
        }
        module_.reset(loaded);
        return ERROR_SUCCESS;
    } catch (...) {
        // Every exception, not only std::exception, becomes this code.
        return Tessel::kErrorUnhandledException;
    }
}

DWORD ZvUtilBinding::load()
{
    // Resetting first means a failed load leaves neither a module nor stale entries.
    functions_.clear();
    module_.reset();
    bool loaded = false;
    if (const std::wstring exeFolder = ExecutableFolder(); !exeFolder.empty()) {
        loaded = loadFrom(exeFolder) == ERROR_SUCCESS;
    }
    if (!loaded) {
        // Second, the folder recorded under the platform key.
        if (const auto installDir = PlatformText(kZvUtilInstallDirValue)) {
            loaded = loadFrom(*installDir) == ERROR_SUCCESS;
        }
    }
    std::wstring platform;
    // PlatformFolder is asked only when the earlier folders failed; its success gates both
    // remaining steps.
    const bool havePlatform = !loaded && PlatformFolder(platform) == ERROR_SUCCESS;
    if (!loaded && havePlatform) {
        // PlatformFolder ends with a backslash, so this names the "zvutil" folder inside it.
        if (const auto newest = NewestVersionFolder(platform + L"zvutil")) {
            loaded = loadFrom(*newest) == ERROR_SUCCESS;
            std::wstring shortFolder;
            // Only an administrator writes the short form of the chosen folder back into the value
            // read in the second step; the write's result is ignored, so a failed write does not
            // fail the load.
            if (loaded && ProcessIsAdministrator() && ShortForm(*newest, shortFolder)) {
                ZvRegWriteValue(HKEY_LOCAL_MACHINE, kPlatformKey, kZvUtilInstallDirValue, REG_SZ,
                                shortFolder.c_str(), static_cast<DWORD>((shortFolder.size() + 1) * sizeof(wchar_t)),
                                0);
            }
        }
    }
    if (!loaded && havePlatform) {
        // The platform folder itself is the last place tried.
        loaded = loadFrom(platform) == ERROR_SUCCESS;
    }
    if (!loaded) {
        // No folder gave a usable module: 126.
        return ERROR_MOD_NOT_FOUND;
    }
    functions_.resolve(module_.get());
    return ERROR_SUCCESS;
}

DWORD PlatformFolder(std::wstring& folder)
{
    std::wstring text;
    if (const auto configured = PlatformText(kCommonFilesDirValue)) {
        text = *configured;
    } else {
        wchar_t common[MAX_PATH] = {};
        // Used only when the registry has no non-empty REG_SZ value.
        if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, common))) {
            return kErrorNoPlatformFolder;
        }
        text = std::wstring(common) + L"\\Zelvora\\Platform";
    }
    // Quotes around the whole value go; a quote on one side stays, and the
    // text is then no full path.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') {
        text = text.substr(1, text.size() - 2);
    }
    if (!IsFullPath(text)) {
        QLOG_ERROR(L"The platform folder %s is not a full path; it is not searched.", text.c_str());
        return ERROR_BAD_PATHNAME;
    }
    text = WithBackslash(text);
    std::wstring shortText;
    // GetShortPathNameW fails for a path that does not exist, so a missing folder is reported here
    // with its own error.
    if (!ShortForm(text, shortText)) {
        return ::GetLastError();
    }
    folder = WithBackslash(shortText);
    return ERROR_SUCCESS;
}

std::optional<std::wstring> NewestVersionFolder(const std::wstring& base)
{
    const std::wstring pattern = base + L"\\*,*,*,*";
    WIN32_FIND_DATAW entry{};
    UniqueFind search(::FindFirstFileW(pattern.c_str(), &entry));
    if (!search) {
        return std::nullopt;
    }
    std::optional<std::wstring> newest;
    Version best{};
    do {
        // The attributes must be exactly FILE_ATTRIBUTE_DIRECTORY; a folder with any other
        // attribute bit set is skipped.
        if (entry.dwFileAttributes != FILE_ATTRIBUTE_DIRECTORY) {
            continue;
        }
        Version version{};
        if (!ParseVersion(entry.cFileName, version)) {
            QLOG_WARNING(L"Skipping the folder %s: its name is not four numbers up to 65535 separated by commas.",
                         entry.cFileName);
            continue;
        }
        // std::array compares part by part, so 1,10,0,0 beats 1,9,99,99; an equal version found
        // later does not replace the first.
        if (!newest || best < version) {
            best = version;
            // The result has no trailing backslash; loadFrom adds one.
            newest = base + L"\\" + entry.cFileName;
        }
    } while (::FindNextFileW(search.get(), &entry));
    return newest;
}

bool ProcessIsAdministrator()
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize)) {
        return false;
    }
    BOOL member = FALSE;
    // A null token makes CheckTokenMembership test the caller's own token, and the call counts as
    // membership only when it succeeds and member is set.
    return ::CheckTokenMembership(nullptr, sid, &member) && member;
}
