#pragma once

#include "dll/DllLoader.h"
#include "dll/PathHelpers.h"
#include "dll/PathSearch.h"
#include "registry/CRegKey.h"
#include "registry/FileVersionInfo.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tessel {

// Which library to load and where to look for it. Search paths may hold
// placeholders such as "$(App.Folder)" (PathHelpers).
struct LibraryDescriptor {
    std::wstring fileName;
    std::vector<std::wstring> searchPaths;
};

// The four exports every library of the host's module framework carries, in
// this order.
struct LibraryExports {
    const void* (*createObject)(uint32_t version);
    void (*releaseObject)(const void* object);
    const char* (*getVersionStr)();
    uint32_t (*getVersionNum)();
};

// Block list: HKLM\SOFTWARE\Zelvora\Plexa\List\<file name, lower case> holds,
// scrambled, a text value per blocked FileVersion, named after the version and
// holding it as its data.
constexpr const wchar_t* kBlockListKey = L"SOFTWARE\\Zelvora\\Plexa\\List\\";

// One of the host's libraries, loaded by file name with its four exports
// resolved. It exists only in the loaded state: construction loads or throws
// ModuleException; destruction frees the library.
//
// Loading: the search paths are expanded, then the first folder, in order,
// that holds a copy the suite's trust check accepts is taken. That copy stays
// held (writers and deleters denied) through the block check and until the
// loader has returned, and it is loaded by the path it was checked under, with
// its own imports from its folder and the system folder only. A version on the
// block list is never handed to the loader; the host's core libraries
// ("brisance.dll", "olvessa.dll", "tarnwick.dll", "pellicor.dll") are never
// blocked.
class SharedLibrary {
public:
    // Empty pointers take the defaults; an empty blockListKey means a fresh
    // scrambled-value key, an empty versionInfo a fresh FileVersionInfo.
    explicit SharedLibrary(const LibraryDescriptor& descriptor, std::shared_ptr<DllLoader> dllLoader = nullptr,
                           std::shared_ptr<PathHelpers> pathHelpers = nullptr,
                           std::shared_ptr<PathSearch> pathSearch = nullptr,
                           std::shared_ptr<Basalt::FileVersionInfo> versionInfo = nullptr,
                           std::shared_ptr<Basalt::CRegKey> blockListKey = nullptr);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    virtual ~SharedLibrary();

    // Never null once constructed; the exports stay valid while this object lives.
    virtual const LibraryExports* getFunctions() const noexcept { return &functions_; }

protected:
    // For substitutes that provide the exports themselves; nothing is loaded.
    SharedLibrary(std::wstring libraryName, const LibraryExports& exports);

private:
    DWORD loadLibrary();
    // Whether the file's FileVersion is on the block list for name.
    bool isBlocked(const std::wstring& filePath, const std::wstring& name);
    DWORD importFunctions();
    // A failure is an Error record; the module then stays loaded.
    void unloadLibrary() noexcept;

    std::wstring libraryName_;
    std::vector<std::wstring> searchPaths_;
    std::shared_ptr<DllLoader> dllLoader_;
    std::shared_ptr<PathHelpers> pathHelpers_;
    std::shared_ptr<PathSearch> pathSearch_;
    std::shared_ptr<Basalt::CRegKey> blockListKey_;
    std::shared_ptr<Basalt::FileVersionInfo> versionInfo_;
    HMODULE module_ = nullptr;
    LibraryExports functions_{};
};

}  // namespace Tessel
