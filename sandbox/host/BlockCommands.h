#pragma once

// The library block list of the platform, for the sandbox: which versions of
// a library the module's loader refuses to load.

// "block FILE VERSION": lists VERSION of the library FILE (a file name) as
// blocked, stored the suite's way, through quillon-config.exe beside the host.
// Its exit code; 2 for a FILE that is not a plain file name.
int RunBlockCommand(const wchar_t* file, const wchar_t* version);

// "unblock FILE": removes every blocked version of FILE. 0 also when none was
// listed.
int RunUnblockCommand(const wchar_t* file);
