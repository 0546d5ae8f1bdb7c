// ZvUpdate.exe: the sandbox's updater of the UI host. It only records how it
// was started: one journal line "ZvUpdate.exe <arguments>", the arguments as
// they stand in its command line after the program name.

#include "SandboxSuite.h"

#include <windows.h>

#include <string>

namespace {

// The command line after the program name (quoted or not) and its blanks.
const wchar_t* Arguments(const wchar_t* commandLine)
{
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') {
            ++p;
        }
        if (*p == L'"') {
            ++p;
        }
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t') {
            ++p;
        }
    }
    while (*p == L' ' || *p == L'\t') {
        ++p;
    }
    return p;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    Sandbox::Journal(std::wstring(L"ZvUpdate.exe ") + Arguments(::GetCommandLineW()));
    return 0;
}
