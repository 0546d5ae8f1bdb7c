#pragma once

#include "Logging/LogPaths.h"
#include "wrappers/UniqueHandle.h"

#include <windows.h>

#include <mutex>
#include <string>

namespace ETWLogging {

// Finds the log file that the next record goes to, and moves to the next file
// when this one is full. The file in use is "LastLogIdx" of the application
// configuration (0 when missing):
//  - an index not below maxEntries starts over at 0 with a new file;
//  - a missing file is created;
//  - a file of maxSize bytes or more makes way for the next index (0 after
//    the last), whose file is created anew, replacing an old one.
// A new (or empty) file starts with the byte-order mark FF FE. "LastLogIdx"
// changes only when the logger moves to another file. Callers hold the
// logger's mutex, so that one writer at a time decides.
//
// Reading the configuration costs as much as writing a record, so the index
// last read or written is kept with the file's time and size (or its absence),
// and read again only when they change. A file at a kept index that is full, or an index
// beyond the number of files, is decided on a fresh read: another process may
// have moved on within the file time's granularity, and it moves on only from
// a full file.
class LogFileRotation {
public:
    // Opens the file, positioned at its end. 0 on success, else the system's
    // error code.
    DWORD OpenForRecord(const LogPaths& paths, DWORD maxEntries, DWORD maxSize, Tessel::UniqueFile& file);

    // Drops the kept index (the paths change).
    void Forget();

private:
    // What the configuration file looked like: present with a time and a
    // size, or absent (its index is then 0).
    struct Stamp {
        bool present;
        FILETIME written;
        ULONGLONG size;
    };

    // The index in use; kept tells whether it came from what was kept.
    DWORD CurrentIndex(const std::wstring& appConfig, bool fresh, bool& kept);
    DWORD StartFile(const LogPaths& paths, DWORD index, Tessel::UniqueFile& file);
    void Keep(const std::wstring& appConfig, DWORD index);
    // False when it cannot be told (an error other than a missing file).
    static bool ReadStamp(const std::wstring& path, Stamp& stamp);
    static bool SameStamp(const Stamp& left, const Stamp& right);

    // Guards only what is kept, never a file: the callers' named mutex
    // orders the files, but a caller whose wait for it ran out goes on.
    std::mutex mutex_;
    bool known_ = false;
    Stamp stamp_{};
    DWORD index_ = 0;
};

// Appends the text's characters (2 bytes each, no terminator). A write that
// fails part way is cut back off, so the file never holds a torn line. 0 on
// success, else the system's error code.
DWORD AppendRecordLine(HANDLE file, const std::wstring& line);

}  // namespace ETWLogging
