/*
 * Loads one of the host's libraries and resolves its four exports. The constructor runs
 * loadLibrary, which expands the search paths, finds and trust-checks a copy, applies the block
 * check and loads the held copy with an identity check. It then runs importFunctions and throws
 * ModuleException on any failure, after freeing whatever was loaded. The destructor frees the
 * module through unloadLibrary, which never throws. The protected constructor only stores the
 * given exports and leaves module_ null, so its destructor frees nothing.
 */
#include "dll/SharedLibrary.h"

#include "Logging/LogCall.h"
#include "message/ModuleException.h"
#include "module/ModuleStatus.h"
#include "registry/CObfuscatedRegKey.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <utility>

namespace Tessel {

namespace {

// The index order here is the order in which importFunctions assigns the exports to
// LibraryExports.
constexpr std::array<const char*, 4> kExportNames = {"CreateObject", "ReleaseObject", "GetVersionStr",
                                                     "GetVersionNum"};

// The host's core libraries, lower case.
bool IsKnownLibrary(const std::wstring& lowerName)
{
    static const std::array<std::wstring, 4> known = {L"brisance.dll", L"olvessa.dll", L"tarnwick.dll",
                                                      L"pellicor.dll"};
    // Callers pass lower-cased names, and the comparison is exact.
    return std::find(known.begin(), known.end(), lowerName) != known.end();
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return text;
}

template <typename Function>
Function As(FARPROC address)
{
    // Goes through void* to turn the untyped export address into the exact function-pointer type
    // of the field.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

}  // namespace

SharedLibrary::SharedLibrary(const LibraryDescriptor& descriptor, std::shared_ptr<DllLoader> dllLoader,
                             std::shared_ptr<PathHelpers> pathHelpers, std::shared_ptr<PathSearch> pathSearch,
                             std::shared_ptr<Basalt::FileVersionInfo> versionInfo,
                             std::shared_ptr<Basalt::CRegKey> blockListKey)
    : libraryName_(descriptor.fileName),
      searchPaths_(descriptor.searchPaths),
      dllLoader_(dllLoader ? std::move(dllLoader) : std::make_shared<DllLoader>()),
      pathHelpers_(pathHelpers ? std::move(pathHelpers) : std::make_shared<PathHelpers>()),
      pathSearch_(pathSearch ? std::move(pathSearch) : std::make_shared<PathSearch>()),
      blockListKey_(std::move(blockListKey)),
      versionInfo_(std::move(versionInfo))
{
    // Every failing return of loadLibrary leaves module_ null, so there is nothing to free before
    // throwing.
    if (loadLibrary() != MODULE_STATUS_SUCCESS) {
        QLOG_ERROR(L"Failed to load library: %ls. Throwing ModuleException.", libraryName_.c_str());
        throw ModuleException("Failed to load library");
    }
    DWORD imported = MODULE_STATUS_SUCCESS;
    try {
        imported = importFunctions();
    } catch (...) {
        unloadLibrary();  // the destructor does not run for a constructor that throws
        throw;
    }
    if (imported != MODULE_STATUS_SUCCESS) {
        QLOG_ERROR(L"Failed to import functions from library: %ls. Throwing ModuleException.", libraryName_.c_str());
        unloadLibrary();
        throw ModuleException("Failed to import functions from library");
    }
}

SharedLibrary::SharedLibrary(std::wstring libraryName, const LibraryExports& exports)
    : libraryName_(std::move(libraryName)), functions_(exports)
{
}

SharedLibrary::~SharedLibrary()
{
    unloadLibrary();
}

DWORD SharedLibrary::loadLibrary()
{
    // Entries are expanded in place, so searchPaths_ afterwards holds the resolved folders that
    // are handed to the search.
    for (std::wstring& entry : searchPaths_) {
        if (!pathHelpers_->expand(entry)) {
            QLOG_ERROR(L"Failed to resolve file path, %ls, for library: %ls.", entry.c_str(), libraryName_.c_str());
            return MODULE_STATUS_NOT_FOUND;
        }
    }
    pathSearch_->setSearchPaths(searchPaths_);
    std::wstring folder;
    // Held from the trust check until the loader has returned.
    TrustedFile library;
    // validate is true, so a found copy is held; the held() test also refuses a success that holds
    // nothing.
    if (!pathSearch_->findFilePath(libraryName_, folder, true, library) || !library.held()) {
        QLOG_ERROR(L"Failed to find valid path for library: %ls.", libraryName_.c_str());
        return MODULE_STATUS_NOT_FOUND;
    }
    QLOG_NORMAL(L"Loading %ls from %ls.", libraryName_.c_str(), folder.c_str());
    // Used only in log records; the block check and the load use the path held from the trust
    // check.
    const std::wstring fullPath = folder + L"\\" + libraryName_;
    if (isBlocked(library.path(), libraryName_)) {
        QLOG_INFO(L"Blocked library: %ls.", fullPath.c_str());
        // A blocked version is never loaded; the constructor then throws.
        return MODULE_STATUS_NOT_SUPPORTED;
    }
    if (!dllLoader_->loadTrustedDLL(library, &module_)) {
        QLOG_ERROR(L"Failed to load library: %ls.", libraryName_.c_str());
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    return MODULE_STATUS_SUCCESS;
}

bool SharedLibrary::isBlocked(const std::wstring& filePath, const std::wstring& name)
{
    if (filePath.empty() || name.empty()) {
        return false;
    }
    const std::wstring lowerName = Lower(name);
    if (IsKnownLibrary(lowerName)) {
        return false;
    }
    // The version of the file that will be loaded, by its own path.
    const auto versionInfo = versionInfo_ ? versionInfo_ : std::make_shared<Basalt::FileVersionInfo>();
    // A file without readable version information counts as not blocked.
    if (!versionInfo->LoadVersionInfo(filePath)) {
        return false;
    }
    const std::wstring version = versionInfo->GetVersionString(L"FileVersion");
    if (version.empty()) {
        return false;  // no version to list; a missing list value must not pass for it
    }
    const auto key = blockListKey_ ? blockListKey_ : std::make_shared<Basalt::CObfuscatedRegKey>();
    if (key->Open(HKEY_LOCAL_MACHINE, (kBlockListKey + lowerName).c_str(), KEY_READ) != ERROR_SUCCESS) {
        return false;
    }
    std::wstring listed;
    key->QueryStringValue(version.c_str(), listed);  // a missing or unreadable value reads as empty
    return listed == version;
}

DWORD SharedLibrary::importFunctions()
{
    // Exports are resolved into a local array first, so functions_ stays all null unless every
    // export is found.
    std::array<FARPROC, kExportNames.size()> resolved{};
    for (size_t i = 0; i < kExportNames.size(); ++i) {
        resolved[i] = dllLoader_->getProcAddress(module_, kExportNames[i]);
        // Stops at the first missing export; the constructor then frees the library and throws.
        if (resolved[i] == nullptr) {
            QLOG_ERROR(L"Failed to load %hs function from library: %ls.", kExportNames[i], libraryName_.c_str());
            return MODULE_STATUS_NOT_FOUND;
        }
    }
    functions_.createObject = As<decltype(functions_.createObject)>(resolved[0]);
    functions_.releaseObject = As<decltype(functions_.releaseObject)>(resolved[1]);
    functions_.getVersionStr = As<decltype(functions_.getVersionStr)>(resolved[2]);
    functions_.getVersionNum = As<decltype(functions_.getVersionNum)>(resolved[3]);
    return MODULE_STATUS_SUCCESS;
}

void SharedLibrary::unloadLibrary() noexcept
{
    [this]() noexcept {
        try {
            // Reached when the library was never loaded or is already freed, including every
            // object made by the substitute constructor.
            if (module_ == nullptr) {
                return;
            }
            if (dllLoader_->freeLibrary(module_)) {
                // Cleared only after a successful free, so a failed free leaves the handle set.
                module_ = nullptr;
            } else {
                QLOG_ERROR(L"Failed to free library: %ls.", libraryName_.c_str());
            }
        } catch (...) {
            // Destruction goes on; the module stays loaded.
        }
    }();
}

}  // namespace Tessel
