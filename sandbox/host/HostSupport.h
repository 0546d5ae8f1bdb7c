#pragma once

// Pieces every command of the sandbox host uses: status names, step reports,
// library loading.

#include "module/ModuleStatus.h"

#include <windows.h>

#include <string>

namespace SandboxHost {

// The host's own copy of the status vocabulary.
const char* StatusText(ModuleStatus status);

// Prints one step and its status; true when it succeeded.
bool Report(const char* step, ModuleStatus status);

// The folder of the host executable, with its trailing backslash.
std::wstring HostFolder();

// Owns one loaded library.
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

}  // namespace SandboxHost
