#pragma once

// Commands of the sandbox host besides driving the module.

// "setup": prepares the Wine prefix for the sandbox suite (idempotent).
// Exit code 0 when every step succeeded.
int RunSetup();

// "ui <operation> <arguments...>": runs one UI operation of the module through
// quillon-uitool.exe beside the host; its exit code.
int RunUiCommand(int argc, wchar_t** argv);
