#pragma once

#include <windows.h>

namespace Tessel {

// What the file system says a file is: the volume and the file's index on it
// (a hard link shares both with its target, a copy does not), and the size
// and last-write time of its content.
struct FileIdentity {
    DWORD volumeSerial = 0;
    ULONGLONG fileIndex = 0;
    ULONGLONG size = 0;
    ULONGLONG lastWrite = 0;  // FILETIME, 100 ns units
};

// The same file (volume and index), whatever its content now.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) noexcept
{
    return a.volumeSerial == b.volumeSerial && a.fileIndex == b.fileIndex;
}

// The same file with the same size and last-write time.
inline bool operator==(const FileIdentity& a, const FileIdentity& b) noexcept
{
    return SameFile(a, b) && a.size == b.size && a.lastWrite == b.lastWrite;
}

// 0, or the error of GetFileInformationByHandle. identity is left untouched on
// failure. Costly under some file systems (the volume's serial number is asked
// for every time): read it once per opened file, not per use.
DWORD ReadFileIdentity(HANDLE file, FileIdentity& identity);

// Identity of the file a path names now, opened for its attributes only (so
// whatever else holds it, in any mode). 0, or the error of the open or read.
DWORD ReadPathIdentity(const wchar_t* path, FileIdentity& identity);

// Identity of the file a loaded module was mapped from, found by the name the
// loader recorded for it. 0, or the error of the name, open or read.
DWORD ReadModuleFileIdentity(HMODULE module, FileIdentity& identity);

}  // namespace Tessel
