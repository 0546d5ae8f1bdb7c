#pragma once

#include "Logging/LogPaths.h"
#include "wrappers/UniqueHandle.h"

#include <windows.h>

#include <string>

namespace ETWLogging {

// Opens the log file that the next record goes to, positioned at its end,
// and moves to the next file when this one is full. The file in use is
// "LastLogIdx" of the application configuration (0 when missing):
//  - an index not below maxEntries starts over at 0 with a new file;
//  - a missing file is created;
//  - a file of maxSize bytes or more makes way for the next index (0 after
//    the last), whose file is created anew, replacing an old one.
// A new (or empty) file starts with the byte-order mark FF FE. "LastLogIdx"
// changes only when the logger moves to another file. Callers hold the
// logger's mutex, so that one writer at a time decides. 0 on success, else
// the system's error code.
DWORD OpenLogFileForRecord(const LogPaths& paths, DWORD maxEntries, DWORD maxSize, Tessel::UniqueFile& file);

// Appends the text's characters (2 bytes each, no terminator). A write that
// fails part way is cut back off, so the file never holds a torn line. 0 on
// success, else the system's error code.
DWORD AppendRecordLine(HANDLE file, const std::wstring& line);

}  // namespace ETWLogging
