// quillon-recorder.exe: the program the sandbox associates with its demo URL
// scheme ("quillon-demo:"). It opens nothing: it writes one journal line
// "quillon-recorder received <arguments>", the arguments as they stand in its
// command line after the program name, so that the demo and the tests can see
// which URL the shell handed over.

#include "SandboxSuite.h"

#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    Sandbox::Journal(std::wstring(L"quillon-recorder received ") + Sandbox::CommandLineArguments(::GetCommandLineW()));
    return 0;
}
