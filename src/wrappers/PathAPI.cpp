/*
 * Implements PathAPI's calls. Three of them are checks built on file attributes; every other one
 * passes its arguments straight to the Win32 or shell function of the same name and returns its
 * result unchanged. The existence checks tell files from folders by FILE_ATTRIBUTE_DIRECTORY, and
 * folder creation asks the folder check first.
 */
#include "wrappers/PathAPI.h"

#include <shlobj.h>
#include <shlwapi.h>

namespace Tessel {

namespace {

// The entry's attributes; INVALID_FILE_ATTRIBUTES for a null or empty path.
DWORD AttributesOf(const wchar_t* path)
{
    // A null or empty path is answered without a system call; a failed GetFileAttributesW also
    // gives INVALID_FILE_ATTRIBUTES, so a missing entry and an unreadable one look alike to the
    // callers.
    return path == nullptr || path[0] == L'\0' ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path);
}

}  // namespace

bool PathAPI::fileExists(const wchar_t* path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool PathAPI::folderExists(const wchar_t* path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

DWORD PathAPI::createFolderPath(const wchar_t* path)
{
    // A folder already present answers ERROR_ALREADY_EXISTS without the shell call; a file at that
    // path is no folder, so SHCreateDirectoryExW runs and its error is returned.
    if (folderExists(path)) {
        return ERROR_ALREADY_EXISTS;
    }
    return static_cast<DWORD>(::SHCreateDirectoryExW(nullptr, path, nullptr));
}

HANDLE PathAPI::CreateFileW(const wchar_t* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE templateFile)
{
    return ::CreateFileW(path, access, share, security, disposition, flags, templateFile);
}

BOOL PathAPI::MoveFileW(const wchar_t* from, const wchar_t* to)
{
    return ::MoveFileW(from, to);
}

BOOL PathAPI::DeleteFileW(const wchar_t* path)
{
    return ::DeleteFileW(path);
}

BOOL PathAPI::ReadDirectoryChangesW(HANDLE folder, void* buffer, DWORD bytes, BOOL watchSubtree, DWORD filter,
                                    DWORD* returned, OVERLAPPED* overlapped,
                                    LPOVERLAPPED_COMPLETION_ROUTINE completion)
{
    return ::ReadDirectoryChangesW(folder, buffer, bytes, watchSubtree, filter, returned, overlapped, completion);
}

wchar_t* PathAPI::PathFindFileNameW(const wchar_t* path)
{
    // The result points into the given path, not into a new string.
    return ::PathFindFileNameW(path);
}

DWORD PathAPI::GetLongPathNameW(const wchar_t* shortPath, wchar_t* longPath, DWORD chars)
{
    return ::GetLongPathNameW(shortPath, longPath, chars);
}

DWORD PathAPI::SleepEx(DWORD milliseconds, BOOL alertable)
{
    // With alertable set, queued completion routines can run during the sleep, and the call then
    // returns WAIT_IO_COMPLETION.
    return ::SleepEx(milliseconds, alertable);
}

BOOL PathAPI::CancelIoEx(HANDLE file, OVERLAPPED* overlapped)
{
    return ::CancelIoEx(file, overlapped);
}

BOOL PathAPI::CloseHandle(HANDLE handle)
{
    return ::CloseHandle(handle);
}

HANDLE PathAPI::FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found)
{
    return ::FindFirstFileW(pattern, found);
}

BOOL PathAPI::FindNextFileW(HANDLE search, WIN32_FIND_DATAW* found)
{
    return ::FindNextFileW(search, found);
}

BOOL PathAPI::FindClose(HANDLE search)
{
    return ::FindClose(search);
}

DWORD PathAPI::GetLastError()
{
    return ::GetLastError();
}

}  // namespace Tessel
