#pragma once

#include <string>

namespace SandboxHost {

// How the module is bound to the sandbox bus: over the host's bus handle
// (InitializeModuleV2), or by loading the bus library itself, as for a host
// that passes no bus (InitializeModule, "--load-bus").
enum class Binding { HostHandle, ModuleLoadsBus };

// quillon-host [run] [--load-bus] [path\to\Quillon.dll]: the module's whole
// lifecycle over the sandbox bus. When the module loads the bus, where it
// loaded it from and whether it was freed again. 0 when every step
// succeeded, 1 otherwise.
int RunCommand(const std::wstring& modulePath, Binding binding);

// quillon-host send [--load-bus] NAME PAYLOAD: the lifecycle with one publish
// of NAME by the host in between, printing what each subscriber returned or
// that nobody subscribes. 0 when every step succeeded, 1 otherwise.
int SendCommand(const std::wstring& name, const std::wstring& payload, Binding binding);

// quillon-host tour [--load-bus]: the lifecycle with each UI request sent
// once, and two bad ones, printing each status and what the sandbox UI helper
// recorded.
int TourCommand(Binding binding);

// Quillon.dll beside the host executable.
std::wstring DefaultModulePath();

}  // namespace SandboxHost
