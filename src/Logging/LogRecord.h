#pragma once

#include "Logging/LogLevel.h"

#include <windows.h>

#include <string>

namespace ETWLogging {

// Options of the file logger: which pieces a record line carries.
constexpr DWORD kOptionDebugOutput = 1;   // the line also goes to the debugger output
constexpr DWORD kOptionProcessThread = 4;
constexpr DWORD kOptionSource = 8;
constexpr DWORD kOptionModule = 16;
constexpr DWORD kOptionFunction = 32;

// Everything one record line is made of. Texts may be null.
struct RecordFields {
    SYSTEMTIME time;
    LogLevel level;
    const wchar_t* module;    // file name of the module
    DWORD processId;
    DWORD threadId;
    const wchar_t* file;      // source file; only the part after the last backslash is shown
    DWORD line;
    const wchar_t* function;
    const wchar_t* text;
    DWORD options;
};

// Builds one record line:
//   "MM/DD/YYYY hh:mm:ss AM$ -- (Level)$" then, by option, " [module]$",
//   " [PID:%5d TID:%5d]$", " [file:line]$", " [function()]$", then " " and
//   the text, then "\r\n" unless the text ends in a line feed.
// The module, file and function are cut to 15, 20 and 40 characters and
// right-aligned in fields of that width; a piece whose text is missing is
// left empty but keeps its space. 87 for a level without a name, 14 when out
// of memory; line is written only on success.
DWORD BuildRecordLine(const RecordFields& fields, std::wstring& line);

}  // namespace ETWLogging
