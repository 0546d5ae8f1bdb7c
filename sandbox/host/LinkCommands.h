#pragma once

// The sandbox's product links: what "quillon-host setup" writes for them, and
// the commands that show what the module makes of them.

#include <string>

// The substitution key with its variables and "QueryParams", the "Links"
// table of the base settings and of one partner override of higher priority.
// Rewritten from scratch each time (an earlier launch point is dropped).
bool WriteProductLinks();

// Associates the demo scheme "quillon-demo:" with quillon-recorder.exe in
// folder, which journals every URL it is started with.
bool RegisterLinkRecorder(const std::wstring& folder);

// "expand <url>": the module's expansion of one link, or its error code with
// the code's meaning (through quillon-uitool). Its exit code.
int RunExpandCommand(const wchar_t* url);

// "screens [path\to\Quillon.dll]": the logical screen names the module's
// mapping resource knows and the page each opens (through quillon-uitool).
int RunScreensCommand(const wchar_t* modulePath);
