// quillon-host: a small module host. Loads Quillon.dll by full path, takes the
// module function table from CreateObject and drives one module through its
// lifecycle, printing every step and its status.
//
//   quillon-host [path\to\Quillon.dll]
//   quillon-host setup                      prepare the sandbox suite
//   quillon-host ui <operation> <args...>   one UI operation (quillon-uitool)
//
// Without a path it loads Quillon.dll from its own folder. Exit code 0 when
// every step succeeded, 1 otherwise.

#include "HostCommands.h"
#include "module/ModuleFunctions.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct StatusName {
    ModuleStatus status;
    const char* name;
};

// The host's own copy of the status vocabulary.
const StatusName kStatusNames[] = {
    {MODULE_STATUS_SUCCESS, "MODULE_STATUS_SUCCESS"},
    {MODULE_STATUS_NOT_SUPPORTED, "MODULE_STATUS_NOT_SUPPORTED"},
    {MODULE_STATUS_UNSUCCESSFUL, "MODULE_STATUS_UNSUCCESSFUL"},
    {MODULE_STATUS_BUFFER_TOO_SMALL, "MODULE_STATUS_BUFFER_TOO_SMALL"},
    {MODULE_STATUS_NOT_IMPLEMENTED, "MODULE_STATUS_NOT_IMPLEMENTED"},
    {MODULE_STATUS_INVALID_BUFFER_SIZE, "MODULE_STATUS_INVALID_BUFFER_SIZE"},
    {MODULE_STATUS_DATA_ERROR, "MODULE_STATUS_DATA_ERROR"},
    {MODULE_STATUS_INVALID_HANDLE, "MODULE_STATUS_INVALID_HANDLE"},
    {MODULE_STATUS_INVALID_PARAMETER, "MODULE_STATUS_INVALID_PARAMETER"},
    {MODULE_STATUS_NO_MEMORY, "MODULE_STATUS_NO_MEMORY"},
    {MODULE_STATUS_NOT_FOUND, "MODULE_STATUS_NOT_FOUND"},
    {MODULE_STATUS_ON_DEMAND_ENABLED, "MODULE_STATUS_ON_DEMAND_ENABLED"},
    {MODULE_STATUS_PROPERTY_NOT_FOUND, "MODULE_STATUS_PROPERTY_NOT_FOUND"},
    {MODULE_STATUS_TIMEOUT, "MODULE_STATUS_TIMEOUT"},
    {MODULE_STATUS_NO_SUBSCRIBERS, "MODULE_STATUS_NO_SUBSCRIBERS"},
    {MODULE_STATUS_UNKNOWN_EXCEPTION, "MODULE_STATUS_UNKNOWN_EXCEPTION"},
    {MODULE_STATUS_DUPLICATE_MODULE, "MODULE_STATUS_DUPLICATE_MODULE"},
    {MODULE_STATUS_INVALID_STATE, "MODULE_STATUS_INVALID_STATE"},
};

const char* StatusText(ModuleStatus status)
{
    for (const StatusName& entry : kStatusNames) {
        if (entry.status == status) {
            return entry.name;
        }
    }
    return "MODULE_STATUS_UNKNOWN";
}

// Prints one step; true when it succeeded.
bool Report(const char* step, ModuleStatus status)
{
    std::printf("%-20s 0x%08lX %s\n", step, static_cast<unsigned long>(status), StatusText(status));
    std::fflush(stdout);
    return status == MODULE_STATUS_SUCCESS;
}

std::wstring DefaultModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) {
            return L"Quillon.dll";
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    path.erase(path.find_last_of(L"\\/") + 1);
    return path + L"Quillon.dll";
}

class Library {
public:
    explicit Library(const std::wstring& path) : module_(::LoadLibraryW(path.c_str())) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library()
    {
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

template <typename Function>
Function Export(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && std::wstring(argv[1]) == L"setup") {
        return RunSetup();
    }
    if (argc > 1 && std::wstring(argv[1]) == L"ui") {
        return RunUiCommand(argc - 2, argv + 2);
    }
    const std::wstring path = argc > 1 ? argv[1] : DefaultModulePath();
    Library library(path);
    if (library.get() == nullptr) {
        std::printf("cannot load %ls: error %lu\n", path.c_str(), ::GetLastError());
        return 1;
    }
    auto createObject = Export<const ModuleFunctionTable* (*)()>(library.get(), "CreateObject");
    auto versionNum = Export<uint32_t (*)()>(library.get(), "GetVersionNum");
    auto versionStr = Export<const char* (*)()>(library.get(), "GetVersionStr");
    if (createObject == nullptr || versionNum == nullptr || versionStr == nullptr) {
        std::printf("%ls lacks the module exports\n", path.c_str());
        return 1;
    }
    std::printf("module             %ls\n", path.c_str());
    std::printf("version            %lu (%s)\n", static_cast<unsigned long>(versionNum()), versionStr());

    const ModuleFunctionTable* table = createObject();
    ModuleHandle* handle = nullptr;
    if (!Report("NewModule", table->NewModule(&handle, L"QuillonSandboxHost"))) {
        return 1;
    }
    bool ok = Report("StartModule", table->StartModule(handle));
    ok = Report("StopModule", table->StopModule(handle)) && ok;
    ok = Report("DestroyModule", table->DestroyModule(handle)) && ok;
    std::printf("%s\n", ok ? "all steps succeeded" : "a step failed");
    return ok ? 0 : 1;
}
