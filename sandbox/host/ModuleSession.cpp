/*
 * Takes one module through its lifecycle. The constructor loads the library, resolves its three
 * exports, creates the module and initialises it, printing each step. finish, which the destructor
 * also runs, uninitialises and destroys it. ok_ records whether every step so far succeeded, while
 * handle_ and initialized_ decide which end steps finish still has to run.
 */
#include "ModuleSession.h"

#include <cstdio>

namespace SandboxHost {

ModuleSession::ModuleSession(const std::wstring& path, const BusSession* bus) : library_(LoadLibraryReporting(path))
{
    if (!library_) {
        return;
    }
    auto createObject = Export<const ModuleFunctionTable* (*)()>(library_.get(), "CreateObject");
    auto versionNum = Export<uint32_t (*)()>(library_.get(), "GetVersionNum");
    auto versionStr = Export<const char* (*)()>(library_.get(), "GetVersionStr");
    // If any export is missing, table_ and handle_ stay null and ok_ stays false, so finish does
    // nothing.
    if (createObject == nullptr || versionNum == nullptr || versionStr == nullptr) {
        std::printf("%ls lacks the module exports\n", path.c_str());
        return;
    }
    std::printf("module             %ls\n", path.c_str());
    std::printf("version            %lu (%s)\n", static_cast<unsigned long>(versionNum()), versionStr());
    table_ = createObject();
    // When NewModule fails, the handle is cleared so that DestroyModule is never called on it.
    if (!Report("NewModule", table_->NewModule(&handle_, kModuleName))) {
        handle_ = nullptr;
        return;
    }
    ok_ = true;
    const wchar_t* names[] = {L"Host"};
    const wchar_t* values[] = {L"quillon-host"};
    // With a bus, InitializeModuleV2 receives the host's bus handle and functions; without one,
    // InitializeModule is used. Both pass the single setting Host=quillon-host.
    initialized_ =
        bus != nullptr
            ? Report("InitializeModuleV2", table_->InitializeModuleV2(handle_, L"Quillon", L"", 1, names, values,
                                                                      nullptr, nullptr, bus->handle(),
                                                                      bus->functions()))
            : Report("InitializeModule",
                     table_->InitializeModule(handle_, L"Quillon", L"", 1, names, values, nullptr, nullptr));
    ok_ = initialized_;
}

void ModuleSession::step(const char* name, ModuleStatus (*ModuleFunctionTable::*entry)(ModuleHandle*))
{
    if (handle_ != nullptr) {
        // Report is evaluated first, so the step runs and prints even when ok_ is already false.
        ok_ = Report(name, (table_->*entry)(handle_)) && ok_;
    }
}

bool ModuleSession::finish()
{
    // Uninitialise comes before destroy. Each flag is cleared after its step, so a second call,
    // such as the destructor's after an explicit finish, runs nothing.
    if (initialized_) {
        step("UninitializeModule", &ModuleFunctionTable::UninitializeModule);
        initialized_ = false;
    }
    if (handle_ != nullptr) {
        step("DestroyModule", &ModuleFunctionTable::DestroyModule);
        handle_ = nullptr;
    }
    return ok_;
}

ModuleSession::~ModuleSession()
{
    finish();
}

}  // namespace SandboxHost
