#pragma once

// Commands of the sandbox host besides driving the module.

// "setup": prepares the Wine prefix for the sandbox suite (idempotent).
// Exit code 0 when every step succeeded.
int RunSetup();

// "ui <operation> <arguments...>": runs one UI operation of the module through
// quillon-uitool.exe beside the host; its exit code.
int RunUiCommand(int argc, wchar_t** argv);

// "logs [--app NAME] [--process NAME] [--follow [SECONDS]]": prints the
// module's current log file and, with --follow, the records that follow.
// 0 when the file was printed, 1 when there is none, 2 for a bad command line.
int RunLogsCommand(int argc, wchar_t** argv);
