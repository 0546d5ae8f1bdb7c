// quillon-host ui <operation> <arguments...>: hands the operation to
// quillon-uitool.exe beside the host, which links the module's code and calls
// the operation in a COM apartment of its own.

#include "HostCommands.h"
#include "SandboxOwners.h"
#include "SandboxSuite.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Quotes an argument for CommandLineToArgvW-style parsing.
std::wstring Quoted(const std::wstring& argument)
{
    std::wstring result = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, L'\\');
    return result + L"\"";
}

}  // namespace

int RunUiCommand(int argc, wchar_t** argv)
{
    const std::wstring tool = Sandbox::ModuleFolder(nullptr) + L"quillon-uitool.exe";
    std::wstring commandLine = Quoted(tool);
    for (int i = 0; i < argc; ++i) {
        commandLine += L" " + Quoted(argv[i]);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(tool.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        std::printf("cannot start %ls: error %lu\n", tool.c_str(), ::GetLastError());
        return 1;
    }
    const Sandbox::UniqueHandle processHandle(process.hProcess);
    const Sandbox::UniqueHandle threadHandle(process.hThread);
    ::WaitForSingleObject(processHandle.get(), INFINITE);
    DWORD exitCode = 1;
    ::GetExitCodeProcess(processHandle.get(), &exitCode);
    return static_cast<int>(exitCode);
}
