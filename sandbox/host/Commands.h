#pragma once

#include <string>

namespace SandboxHost {

// quillon-host [run] [path\to\Quillon.dll]: the module's whole lifecycle over
// the sandbox bus. 0 when every step succeeded, 1 otherwise.
int RunCommand(const std::wstring& modulePath);

// quillon-host send NAME PAYLOAD: the lifecycle with one publish of NAME in
// between, printing what each subscriber returned or that nobody subscribes.
// 0 when every step succeeded, 1 otherwise.
int SendCommand(const std::wstring& name, const std::wstring& payload);

// quillon-host tour: the lifecycle with each UI request sent once, and two bad
// ones, printing each status and what the sandbox UI helper recorded.
int TourCommand();

// Quillon.dll beside the host executable.
std::wstring DefaultModulePath();

}  // namespace SandboxHost
