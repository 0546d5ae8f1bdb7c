// quillon-launched.exe: a program for links to start. It does nothing but
// write one journal line "quillon-launched <its own file>: <arguments>", the
// file as the system started it and the arguments as they stand in its command
// line after the program name, so that the tests see which file a link started
// (a copy under another name journals that name) and with what.

#include "SandboxSuite.h"

#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    Sandbox::Journal(std::wstring(L"quillon-launched ") + std::wstring(self, length < MAX_PATH ? length : 0) + L": " +
                     Sandbox::CommandLineArguments(::GetCommandLineW()));
    return 0;
}
