#pragma once

#include <windows.h>

#include <string>

namespace QuillonConfig {

// Exit code of a command line that cannot be understood.
constexpr int kUsageError = 2;

// One line to standard output: UTF-16 to a console, UTF-8 to a file or pipe.
void PrintLine(const std::wstring& line);

// One line to standard error, after the program's name.
void PrintErrorLine(const std::wstring& line);

// Reports a usage error on one line and returns kUsageError.
int UsageError(const std::wstring& what);

// Reports a failure with the system's text for code on one line and returns
// code as the exit code.
int Failure(const std::wstring& what, DWORD code);

// The system's message for code, on one line.
std::wstring SystemMessage(DWORD code);

}  // namespace QuillonConfig
