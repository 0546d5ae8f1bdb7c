#pragma once

#include <windows.h>

namespace Tessel {

// File and folder calls, each a direct call of the Win32 function of the same
// name unless stated, so that a caller can be given a substitute. Handles
// returned through it belong to the caller.
struct PathAPI {
    virtual ~PathAPI() = default;

    // A regular file: GetFileAttributesW succeeds and the entry is no folder.
    // False for a null or empty path.
    virtual bool fileExists(const wchar_t* path);
    // A folder. False for a null or empty path.
    virtual bool folderExists(const wchar_t* path);
    // Creates the folder and the missing folders above it. 0, or
    // ERROR_ALREADY_EXISTS (183) when the folder is there already, or the
    // error of SHCreateDirectoryExW.
    virtual DWORD createFolderPath(const wchar_t* path);

    virtual HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile);
    virtual BOOL MoveFileW(const wchar_t* from, const wchar_t* to);
    virtual BOOL DeleteFileW(const wchar_t* path);
    virtual BOOL ReadDirectoryChangesW(HANDLE folder, void* buffer, DWORD bytes, BOOL watchSubtree, DWORD filter,
                                       DWORD* returned, OVERLAPPED* overlapped,
                                       LPOVERLAPPED_COMPLETION_ROUTINE completion);
    virtual wchar_t* PathFindFileNameW(const wchar_t* path);
    virtual DWORD GetLongPathNameW(const wchar_t* shortPath, wchar_t* longPath, DWORD chars);
    virtual DWORD SleepEx(DWORD milliseconds, BOOL alertable);
    virtual BOOL CancelIoEx(HANDLE file, OVERLAPPED* overlapped);
    virtual BOOL CloseHandle(HANDLE handle);
    virtual HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found);
    virtual BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* found);
    virtual BOOL FindClose(HANDLE search);
    virtual DWORD GetLastError();
};

}  // namespace Tessel
