/*
 * Reads a file's identity from the file system: its volume serial, file index, size and last-write
 * time. It can start from an open handle, a path or a loaded module. The module reader asks the
 * loader for the module's path and passes it to the path reader. The path reader opens the file
 * for attributes only and passes the handle to the handle reader. Each step returns the first
 * Win32 error it meets, unchanged.
 */
#include "trust/FileIdentity.h"

#include "wrappers/UniqueHandle.h"

#include <vector>

namespace Tessel {

namespace {

ULONGLONG Join(DWORD high, DWORD low)
{
    // Widens before shifting so the high half survives: Join(1, 2) gives 0x100000002.
    return (static_cast<ULONGLONG>(high) << 32) | low;
}

// Long enough for any path the loader records.
constexpr DWORD kModulePathChars = 32768;

}  // namespace

DWORD ReadFileIdentity(HANDLE file, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) {
        return ::GetLastError();
    }
    identity.volumeSerial = information.dwVolumeSerialNumber;
    identity.fileIndex = Join(information.nFileIndexHigh, information.nFileIndexLow);
    identity.size = Join(information.nFileSizeHigh, information.nFileSizeLow);
    identity.lastWrite = Join(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime);
    return ERROR_SUCCESS;
}

DWORD ReadPathIdentity(const wchar_t* path, FileIdentity& identity)
{
    UniqueFile file(::CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        return ::GetLastError();
    }
    return ReadFileIdentity(file.get(), identity);
}

DWORD ReadModuleFileIdentity(HMODULE module, FileIdentity& identity)
{
    std::vector<wchar_t> path(kModulePathChars);
    const DWORD length = ::GetModuleFileNameW(module, path.data(), kModulePathChars);
    if (length == 0) {
        return ::GetLastError();
    }
    // GetModuleFileNameW returns the buffer size when it truncates, so a length of
    // kModulePathChars means the name was cut off.
    if (length >= kModulePathChars) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    return ReadPathIdentity(path.data(), identity);
}

}  // namespace Tessel
