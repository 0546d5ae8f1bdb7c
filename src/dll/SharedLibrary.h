#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Tessel {

// Which library to load and where to look for it. Search paths may hold
// placeholders such as "$(App.Folder)".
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

// One of the host's libraries, loaded by file name with its four exports
// resolved. It exists only in the loaded state: construction loads or throws
// ModuleException; destruction frees the library.
class SharedLibrary {
public:
    // Loading by name is not available yet: this logs an Error and throws
    // ModuleException.
    explicit SharedLibrary(const LibraryDescriptor& descriptor);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    virtual ~SharedLibrary() = default;

    // Never null once constructed; the exports stay valid while this object lives.
    virtual const LibraryExports* getFunctions() const noexcept { return &functions_; }

protected:
    // For substitutes that provide the exports themselves; nothing is loaded.
    SharedLibrary(std::wstring libraryName, const LibraryExports& exports);

private:
    DWORD loadLibrary();

    std::wstring libraryName_;
    std::vector<std::wstring> searchPaths_;
    LibraryExports functions_{};
};

}  // namespace Tessel
