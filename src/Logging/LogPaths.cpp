/*
 * Builds every path the file logger uses from a data folder and the process, application and
 * component names, and refuses names that could leave the log folder. It also supplies the
 * per-process mutex name and the stored file index. DeriveLogPaths fills a LogPaths, whose
 * FileName then gives each numbered file, and ReadLastLogIndex reads the index from its appConfig.
 */
#include "Logging/LogPaths.h"

#include "Logging/LogFormat.h"
#include "dll/ExecutablePath.h"
#include "registry/CObfuscatedIniReader.h"
#include "wrappers/ComOwners.h"

#include <cwchar>
#include <new>

namespace ETWLogging {

namespace {

constexpr const wchar_t* kLogRootTail = L"\\Zelvora\\ZVLOGS\\";
constexpr const wchar_t* kLogMutexSuffix = L"_CAD0E02E86CD4436B6318C111B9092AC";

// A name that stays one folder or file name inside the log root.
bool IsSafeName(const wchar_t* name)
{
    // Only the exact names "." and ".." are refused, so "a..b" passes because it holds no
    // separator or drive colon.
    return name[0] != L'\0' && std::wcscmp(name, L".") != 0 && std::wcscmp(name, L"..") != 0 &&
           std::wcspbrk(name, L"\\/:") == nullptr;
}

}  // namespace

std::wstring LogPaths::FileName(DWORD index) const
{
    // Precision 3 pads the index to at least three digits without cutting longer ones: 7 gives
    // stem + "007.log", and 1234 gives stem + "1234.log".
    return fileStem + Format(L"%0.3u%s", index, L".log");
}

DWORD DeriveLogPaths(const std::wstring& dataFolder, const wchar_t* applicationName, const std::wstring& processName,
                     const wchar_t* componentName, LogPaths& paths)
{
    if (dataFolder.empty() || processName.empty() || !IsSafeName(processName.c_str()) ||
        (applicationName != nullptr && !IsSafeName(applicationName)) ||
        (componentName != nullptr && !IsSafeName(componentName))) {
        return ERROR_INVALID_PARAMETER;
    }
    // The paths are built in a local copy and moved in only at the end, so an allocation failure
    // leaves the caller's paths as they were.
    try {
        LogPaths derived;
        derived.root = dataFolder + kLogRootTail;
        // With application null, process "svc" and component "net", folder is root + "svc" and
        // fileStem is root + "svc\svc_net".
        derived.folder = applicationName != nullptr ? derived.root + applicationName + L"\\" + processName
                                                    : derived.root + processName;
        derived.fileStem = derived.folder + L"\\" + processName;
        if (componentName != nullptr) {
            derived.fileStem += std::wstring(L"_") + componentName;
        }
        derived.globalConfig = derived.root + kLogConfigFileName;
        derived.appConfig = derived.folder + L"\\" + kLogConfigFileName;
        paths = std::move(derived);
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

DWORD GetProgramDataFolder(Basalt::ShlObjAPI& shell, wchar_t* buffer, size_t capacity)
{
    if (buffer == nullptr || capacity == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    Tessel::CoTaskMem<wchar_t> folder;
    if (FAILED(shell.SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, folder.put())) ||
        folder.get() == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const size_t length = std::wcslen(folder.get());
    // A folder too long for the buffer is cut to capacity - 1 characters: capacity 10 and a
    // 15-character folder copy 9 characters and return ERROR_INSUFFICIENT_BUFFER.
    const size_t copied = length < capacity ? length : capacity - 1;
    std::wmemcpy(buffer, folder.get(), copied);
    buffer[copied] = L'\0';
    return copied == length ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER;
}

std::wstring ProcessNameOf(const std::wstring& executablePath)
{
    return Tessel::internal::SplitPath(executablePath).name;
}

std::wstring LogMutexName(const std::wstring& processName)
{
    return processName + kLogMutexSuffix;
}

DWORD ReadLastLogIndex(const std::wstring& appConfig)
{
    Basalt::CObfuscatedIniReader reader(true);
    DWORD index = 0;
    if (reader.LoadFile(appConfig)) {
        reader.GetSectionDWORD(kLogConfigSection, kLastLogIndexKey, index);
    }
    return index;
}

}  // namespace ETWLogging
