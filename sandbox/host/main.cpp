// quillon-host: a small module host. Loads Quillon.dll and the sandbox bus
// Pellicor.dll from its own folder and drives the module through its
// function table, printing every step and its status.
//
//   quillon-host [run] [path\to\Quillon.dll]   the lifecycle over the bus
//   quillon-host send NAME PAYLOAD            the lifecycle with one publish
//   quillon-host tour                         every UI request once, over the bus
//   quillon-host setup [--file-logging]       prepare the sandbox suite
//   quillon-host ui <operation> <args...>     one UI operation (quillon-uitool)
//   quillon-host logs [--follow [SECONDS]]    the module's current log file
//
// Exit code 0 when every step succeeded, 1 otherwise (2: bad command line).

#include "Commands.h"
#include "HostCommands.h"

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"run";
    if (command == L"send") {
        if (argc != 4) {
            std::printf("usage: quillon-host send NAME PAYLOAD\n");
            return 2;
        }
        return SandboxHost::SendCommand(argv[2], argv[3]);
    }
    if (command == L"tour") {
        return SandboxHost::TourCommand();
    }
    if (command == L"setup") {
        return RunSetup(argc - 2, argv + 2);
    }
    if (command == L"ui") {
        return RunUiCommand(argc - 2, argv + 2);
    }
    if (command == L"logs") {
        return RunLogsCommand(argc - 2, argv + 2);
    }
    if (command == L"run") {
        return SandboxHost::RunCommand(argc > 2 ? argv[2] : SandboxHost::DefaultModulePath());
    }
    // The first form of the host took the module path alone.
    return SandboxHost::RunCommand(command);
}
