#include "Logging/LogFile.h"

#include "registry/CObfuscatedIniReader.h"

namespace ETWLogging {

namespace {

constexpr BYTE kByteOrderMark[] = {0xFF, 0xFE};

DWORD WriteBytes(HANDLE file, const void* bytes, DWORD size)
{
    DWORD written = 0;
    if (!::WriteFile(file, bytes, size, &written, nullptr)) {
        return ::GetLastError();
    }
    return written == size ? ERROR_SUCCESS : ERROR_HANDLE_DISK_FULL;
}

HANDLE OpenLogFile(const std::wstring& path, DWORD disposition)
{
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE, nullptr);
}

// Creates the file with that index anew and makes it the file in use.
DWORD StartFile(const LogPaths& paths, DWORD index, Basalt::CObfuscatedIniReader& config, Tessel::UniqueFile& file)
{
    Tessel::UniqueFile created(OpenLogFile(paths.FileName(index), CREATE_ALWAYS));
    if (!created) {
        return ::GetLastError();
    }
    if (const DWORD written = WriteBytes(created.get(), kByteOrderMark, sizeof kByteOrderMark); written != 0) {
        return written;
    }
    // A failed write leaves the index behind; the next record finds this
    // file full or young, and decides again.
    config.SetDWORD(kLogConfigSection, kLastLogIndexKey, index);
    file = std::move(created);
    return ERROR_SUCCESS;
}

}  // namespace

DWORD OpenLogFileForRecord(const LogPaths& paths, DWORD maxEntries, DWORD maxSize, Tessel::UniqueFile& file)
{
    Basalt::CObfuscatedIniReader config(true);
    DWORD index = 0;
    // A missing file keeps its path, so that the index can be written.
    if (config.LoadFile(paths.appConfig)) {
        config.GetSectionDWORD(kLogConfigSection, kLastLogIndexKey, index);
    }
    if (index >= maxEntries) {
        return StartFile(paths, 0, config, file);
    }
    Tessel::UniqueFile current(OpenLogFile(paths.FileName(index), OPEN_ALWAYS));
    if (!current) {
        return ::GetLastError();
    }
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(current.get(), &size)) {
        return ::GetLastError();
    }
    if (!existed || size.QuadPart == 0) {
        if (const DWORD written = WriteBytes(current.get(), kByteOrderMark, sizeof kByteOrderMark); written != 0) {
            return written;
        }
        file = std::move(current);
        return ERROR_SUCCESS;
    }
    if (size.QuadPart < static_cast<LONGLONG>(maxSize)) {
        if (!::SetFilePointerEx(current.get(), LARGE_INTEGER{}, nullptr, FILE_END)) {
            return ::GetLastError();
        }
        file = std::move(current);
        return ERROR_SUCCESS;
    }
    current.reset();
    return StartFile(paths, index + 1 >= maxEntries ? 0 : index + 1, config, file);
}

DWORD AppendRecordLine(HANDLE file, const std::wstring& line)
{
    LARGE_INTEGER end{};
    if (!::SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_CURRENT)) {
        return ::GetLastError();
    }
    const DWORD result =
        WriteBytes(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)));
    if (result != ERROR_SUCCESS) {
        ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        ::SetEndOfFile(file);
    }
    return result;
}

}  // namespace ETWLogging
