/*
 * Loads the module's mapping definition from the resources of a recorded module handle and builds
 * the module object around it. The handle is kept in an atomic set by setResourceModule. Until it
 * is set, resourceModule returns null, and FindResourceW then searches the executable that started
 * the process. createModule reads the resource as text and hands it to a new QuillonImpl, and
 * destroyModule deletes what createModule returned.
 */
#include "module/Quillon.h"

#include "Logging/LogCall.h"
#include "quillon/QuillonImpl.h"

#include <atomic>
#include <new>

namespace Tessel {

namespace {

std::atomic<HMODULE> g_resourceModule{nullptr};

bool LoadMappingDefinition(std::wstring& out)
{
    const HMODULE module = resourceModule();
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(kMappingResourceId), kMappingResourceType);
    if (resource == nullptr) {
        QLOG_ERROR(L"Failed to find resource for mapping definition");
        return false;
    }
    const DWORD size = ::SizeofResource(module, resource);
    // A zero-length resource is rejected here, so a successful load never yields an empty
    // definition.
    if (size == 0) {
        QLOG_ERROR(L"Failed to get size of resource for mapping definition");
        return false;
    }
    // Resource memory belongs to the loaded image: nothing to free.
    HGLOBAL loaded = ::LoadResource(module, resource);
    if (loaded == nullptr) {
        QLOG_ERROR(L"Failed to load resource for mapping definition");
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(::LockResource(loaded));
    if (bytes == nullptr) {
        QLOG_ERROR(L"Failed to get data for mapping definition");
        return false;
    }
    // The definition is ASCII: widen byte by byte, no decoding.
    out.assign(bytes, bytes + size);
    return true;
}

}  // namespace

void setResourceModule(HMODULE module) noexcept
{
    g_resourceModule.store(module);
}

HMODULE resourceModule() noexcept
{
    return g_resourceModule.load();
}

bool loadMappingDefinitionText(std::wstring& out)
{
    return LoadMappingDefinition(out);
}

ModuleStatus createModule(Module** out)
{
    if (out == nullptr) {
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    std::wstring definition;
    if (!LoadMappingDefinition(definition)) {
        QLOG_ERROR(L"Failed to load mapping definition");
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    *out = new (std::nothrow) QuillonImpl(definition, nullptr, nullptr, nullptr);
    if (*out == nullptr) {
        return MODULE_STATUS_NO_MEMORY;
    }
    QLOG_NORMAL(L"Successfully created module");
    return MODULE_STATUS_SUCCESS;
}

void destroyModule(Module* module)
{
    delete module;
    QLOG_NORMAL(L"Successfully destroyed module");
}

}  // namespace Tessel
