// ZvUpdate.exe: the sandbox's updater of the UI host. It only records how it
// was started: one journal line "ZvUpdate.exe <arguments>", the arguments as
// they stand in its command line after the program name.

#include "SandboxSuite.h"

#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    Sandbox::Journal(std::wstring(L"ZvUpdate.exe ") + Sandbox::CommandLineArguments(::GetCommandLineW()));
    return 0;
}
