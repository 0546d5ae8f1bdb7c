#pragma once

#include "BusSession.h"
#include "HostSupport.h"
#include "SandboxOwners.h"
#include "module/ModuleFunctions.h"

#include <string>

namespace SandboxHost {

// The name the host gives the module; the module's logs are filed under it.
constexpr const wchar_t* kModuleName = L"QuillonSandboxHost";

// One module, from NewModule to DestroyModule. With a bus, it is initialised
// with InitializeModuleV2 over the host's bus handle; without, with
// InitializeModule, and the module loads the bus library itself. Every step is
// printed. Destruction uninitialises (when initialised) and destroys the
// module.
class ModuleSession {
public:
    ModuleSession(const std::wstring& path, const BusSession* bus);
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;
    ~ModuleSession();

    // True while every step so far succeeded.
    bool ok() const { return ok_; }
    // Runs one entry that takes only the handle, printing it.
    void step(const char* name, ModuleStatus (*ModuleFunctionTable::*entry)(ModuleHandle*));
    // Ends the module now; later calls do nothing. The result is ok().
    bool finish();

private:
    Sandbox::UniqueLibrary library_;
    const ModuleFunctionTable* table_ = nullptr;
    ModuleHandle* handle_ = nullptr;
    bool initialized_ = false;
    bool ok_ = false;
};

}  // namespace SandboxHost
