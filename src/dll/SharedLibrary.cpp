#include "dll/SharedLibrary.h"

#include "Logging/LogCall.h"
#include "message/ModuleException.h"
#include "module/ModuleStatus.h"

#include <utility>

namespace Tessel {

SharedLibrary::SharedLibrary(const LibraryDescriptor& descriptor)
    : libraryName_(descriptor.fileName), searchPaths_(descriptor.searchPaths)
{
    if (loadLibrary() != MODULE_STATUS_SUCCESS) {
        QLOG_ERROR(L"Failed to load library: %ls. Throwing ModuleException.", libraryName_.c_str());
        throw ModuleException("Failed to load library");
    }
}

SharedLibrary::SharedLibrary(std::wstring libraryName, const LibraryExports& exports)
    : libraryName_(std::move(libraryName)), functions_(exports)
{
}

DWORD SharedLibrary::loadLibrary()
{
    // The search of the candidate folders, the block list and the signature
    // check are not built yet; nothing is loaded by name until they are.
    QLOG_ERROR(L"Loading %ls by name is not available yet.", libraryName_.c_str());
    return MODULE_STATUS_NOT_IMPLEMENTED;
}

}  // namespace Tessel
