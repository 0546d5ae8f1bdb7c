#pragma once

// Pieces every command of the sandbox host uses: status names, step reports,
// loading libraries and their exports.

#include "SandboxOwners.h"
#include "module/ModuleStatus.h"

#include <windows.h>

#include <string>
#include <vector>

namespace SandboxHost {

// The host's own copy of the status vocabulary.
const char* StatusText(ModuleStatus status);

// Prints one step and its status; true when it succeeded.
bool Report(const char* step, ModuleStatus status);

// The folder of the host executable, with its trailing backslash.
std::wstring HostFolder();

// Loads the library at path, made absolute first. On failure prints the file
// it tried and why, and the owner is empty.
Sandbox::UniqueLibrary LoadLibraryReporting(const std::wstring& path);

// Runs a program that lies beside the host with the arguments (each quoted
// for the program's command-line parser), sharing the host's console, and
// waits for it: its exit code, or 1 when it cannot be started (printed).
int RunProgramBeside(const wchar_t* fileName, const std::vector<std::wstring>& arguments);

// Names the host's own records of the module code it uses itself (settings,
// log paths) after the host, apart from the module's.
void NameHostRecords();

template <typename Function>
Function Export(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace SandboxHost
