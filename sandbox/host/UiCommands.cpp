// quillon-host ui <operation> <arguments...>: hands the operation to
// quillon-uitool.exe beside the host, which links the module's code and calls
// the operation in a COM apartment of its own.

#include "HostCommands.h"
#include "HostSupport.h"

#include <vector>

int RunUiCommand(int argc, wchar_t** argv)
{
    return SandboxHost::RunProgramBeside(L"quillon-uitool.exe", std::vector<std::wstring>(argv, argv + argc));
}
