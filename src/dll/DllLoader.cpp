/*
 * Wraps a DllAPI so that loading, export lookup and freeing report failure as false or null plus a
 * log record. loadTrustedDLL builds on loadDLL and then checks the loaded module against the
 * identity of the file a trust check holds.
 */
#include "dll/DllLoader.h"

#include "Logging/LogCall.h"
#include "module/ModuleStatus.h"

namespace Tessel {

// An empty pointer gets a fresh platform DllAPI, so api_ is never null afterwards.
DllLoader::DllLoader(std::shared_ptr<DllAPI> api) : api_(api ? std::move(api) : std::make_shared<DllAPI>()) {}

bool DllLoader::loadDLL(const std::wstring& path, HMODULE* module)
{
    if (module == nullptr) {
        QLOG_WARNING(L"Invalid pHandle specified. Exiting.");
        return false;
    }
    DWORD status = MODULE_STATUS_SUCCESS;
    try {
        status = api_->loadLibrary(path.c_str(), module) ? MODULE_STATUS_SUCCESS : MODULE_STATUS_UNSUCCESSFUL;
    } catch (...) {
        // An exception from the platform call gets its own status and is logged like a plain
        // failure; the caller gets false either way.
        status = MODULE_STATUS_UNKNOWN_EXCEPTION;
    }
    if (status != MODULE_STATUS_SUCCESS) {
        QLOG_ERROR(L"Failed to load library. Error code: %ls(%lu).", moduleStatusName(status), status);
        return false;
    }
    return true;
}

FARPROC DllLoader::getProcAddress(HMODULE module, const char* name)
{
    return [&]() {
        FARPROC address = nullptr;
        try {
            address = api_->getProcAddress(module, name);
        } catch (...) {
            // A throwing lookup is treated like a missing export, so callers only need to test for
            // null.
            address = nullptr;
        }
        if (address == nullptr) {
            QLOG_WARNING(L"getProcAddress was unsuccessful in finding the handle's address");
        }
        return address;
    }();
}

bool DllLoader::freeLibrary(HMODULE module)
{
    // Not guarded: an exception from the platform call reaches the caller.
    return api_->freeLibrary(module);
}

bool DllLoader::loadTrustedDLL(const TrustedFile& file, HMODULE* module)
{
    if (!file.held()) {
        QLOG_ERROR(L"No file is held from a trust check; nothing is loaded.");
        return false;
    }
    if (!loadDLL(file.path(), module)) {
        return false;
    }
    if (api_->isModuleOfFile(*module, file.identity())) {
        return true;
    }
    QLOG_ERROR(L"The module loaded as %ls is not the file that was checked; it is freed again.", file.path().c_str());
    // The caller is left holding no handle to a module that failed the identity check; the result
    // of the free is not examined.
    api_->freeLibrary(*module);
    *module = nullptr;
    return false;
}

}  // namespace Tessel
