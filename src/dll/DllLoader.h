#pragma once

#include "trust/ModuleTrust.h"
#include "wrappers/DllAPI.h"

#include <windows.h>

#include <memory>
#include <string>

namespace Tessel {

// Loads, resolves and frees libraries through a DllAPI, turning its failures
// and exceptions into records and false / null results.
class DllLoader {
public:
    // An empty pointer takes the platform itself.
    explicit DllLoader(std::shared_ptr<DllAPI> api = nullptr);
    DllLoader(const DllLoader&) = delete;
    DllLoader& operator=(const DllLoader&) = delete;
    virtual ~DllLoader() = default;

    // False (with a record) when module is null or the library cannot be
    // loaded; *module is then null or untouched.
    virtual bool loadDLL(const std::wstring& path, HMODULE* module);
    // Null (with a Warning record) when the export is missing.
    virtual FARPROC getProcAddress(HMODULE module, const char* name);
    virtual bool freeLibrary(HMODULE module);

    // Loads the file that the trust check holds, by the path it was checked
    // under, while it is held, and confirms that the module the loader gave
    // back was mapped from that file (a module already loaded under the same
    // path may be another file). A module that is not is freed again; false.
    virtual bool loadTrustedDLL(const TrustedFile& file, HMODULE* module);

private:
    std::shared_ptr<DllAPI> api_;
};

}  // namespace Tessel
