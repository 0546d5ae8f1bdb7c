/*
 * Chooses and opens the numbered log file that the next record goes to, and appends record lines
 * to it. The last used index is stored in the application's config file. It is also cached under a
 * mutex, together with that file's time-and-size stamp, so the config is re-read only when the
 * stamp changes. OpenForRecord appends to the current file while it is below maxSize. Otherwise it
 * starts the next index, wrapping to 0 at maxEntries. Starting a file writes the UTF-16 byte-order
 * mark, then saves and caches the new index.
 */
#include "Logging/LogFile.h"

#include "registry/CObfuscatedIniReader.h"

namespace ETWLogging {

namespace {

// The UTF-16 little-endian byte-order mark at the start of every log file.
constexpr BYTE kByteOrderMark[] = {0xFF, 0xFE};

DWORD WriteBytes(HANDLE file, const void* bytes, DWORD size)
{
    DWORD written = 0;
    if (!::WriteFile(file, bytes, size, &written, nullptr)) {
        return ::GetLastError();
    }
    // A short write is reported as a full disk; the callers test the result against 0, which is
    // ERROR_SUCCESS.
    return written == size ? ERROR_SUCCESS : ERROR_HANDLE_DISK_FULL;
}

HANDLE OpenLogFile(const std::wstring& path, DWORD disposition)
{
    // Read and write sharing lets other handles open the same file while this one is held.
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE, nullptr);
}

}  // namespace

bool LogFileRotation::ReadStamp(const std::wstring& path, Stamp& stamp)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        stamp = Stamp{};
        // A missing file or folder counts as a known absent stamp; any other error leaves the
        // stamp unknown.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    stamp.present = true;
    stamp.written = data.ftLastWriteTime;
    // For example, high part 1 and low part 16 give 4294967312 bytes.
    stamp.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool LogFileRotation::SameStamp(const Stamp& left, const Stamp& right)
{
    if (!left.present || !right.present) {
        // Two absent stamps match; an absent stamp never matches a present one.
        return left.present == right.present;
    }
    return left.size == right.size && ::CompareFileTime(&left.written, &right.written) == 0;
}

void LogFileRotation::Keep(const std::wstring& appConfig, DWORD index)
{
    Stamp stamp{};
    // The stamp is read before the lock is taken, so the mutex is never held during file I/O.
    const bool known = ReadStamp(appConfig, stamp);
    std::lock_guard<std::mutex> lock(mutex_);
    known_ = known;
    stamp_ = stamp;
    index_ = index;
}

void LogFileRotation::Forget()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The next CurrentIndex then re-reads the index from the config file.
    known_ = false;
}

DWORD LogFileRotation::CurrentIndex(const std::wstring& appConfig, bool fresh, bool& kept)
{
    kept = false;
    if (!fresh) {
        bool known = false;
        Stamp before{};
        DWORD index = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            known = known_;
            before = stamp_;
            index = index_;
        }
        Stamp now{};
        // The cached index is used only while the config file's stamp is unchanged; kept tells the
        // caller the index came from the cache.
        if (known && ReadStamp(appConfig, now) && SameStamp(now, before)) {
            kept = true;
            return index;
        }
    }
    // A fresh call always sets kept to false, which is why OpenForRecord retries at most once.
    const DWORD index = ReadLastLogIndex(appConfig);
    Keep(appConfig, index);
    return index;
}

DWORD LogFileRotation::StartFile(const LogPaths& paths, DWORD index, Tessel::UniqueFile& file)
{
    // CREATE_ALWAYS empties any older file that still holds this index.
    Tessel::UniqueFile created(OpenLogFile(paths.FileName(index), CREATE_ALWAYS));
    if (!created) {
        return ::GetLastError();
    }
    if (const DWORD written = WriteBytes(created.get(), kByteOrderMark, sizeof kByteOrderMark); written != 0) {
        return written;
    }
    // A failed write leaves the index behind; the next record finds this
    // file young, or the old one full, and decides again.
    Basalt::CObfuscatedIniReader config(true);
    config.LoadFile(paths.appConfig);
    // The index is cached only when the config write succeeds; otherwise the cache is dropped so
    // the next call re-reads the config.
    if (config.SetDWORD(kLogConfigSection, kLastLogIndexKey, index)) {
        Keep(paths.appConfig, index);
    } else {
        Forget();
    }
    file = std::move(created);
    return ERROR_SUCCESS;
}

DWORD LogFileRotation::OpenForRecord(const LogPaths& paths, DWORD maxEntries, DWORD maxSize,
                                     Tessel::UniqueFile& file)
{
    bool kept = false;
    DWORD index = CurrentIndex(paths.appConfig, false, kept);
    for (;;) {
        // An index beyond the limit that came from the cache is checked against the config first;
        // otherwise numbering restarts at 0.
        if (index >= maxEntries) {
            if (kept) {
                index = CurrentIndex(paths.appConfig, true, kept);
                continue;
            }
            return StartFile(paths, 0, file);
        }
        Tessel::UniqueFile current(OpenLogFile(paths.FileName(index), OPEN_ALWAYS));
        if (!current) {
            return ::GetLastError();
        }
        // This value comes from the OPEN_ALWAYS call, so it has to be read before any other API
        // call changes the last error.
        const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(current.get(), &size)) {
            return ::GetLastError();
        }
        // A new or empty file receives the byte-order mark and takes the record.
        if (!existed || size.QuadPart == 0) {
            if (const DWORD written = WriteBytes(current.get(), kByteOrderMark, sizeof kByteOrderMark);
                written != 0) {
                return written;
            }
            file = std::move(current);
            return ERROR_SUCCESS;
        }
        if (size.QuadPart < static_cast<LONGLONG>(maxSize)) {
            // Records are appended after the existing content.
            if (!::SetFilePointerEx(current.get(), LARGE_INTEGER{}, nullptr, FILE_END)) {
                return ::GetLastError();
            }
            file = std::move(current);
            return ERROR_SUCCESS;
        }
        // A full file from a cached index may be stale, so the config is re-read once before
        // rotating.
        if (kept) {
            index = CurrentIndex(paths.appConfig, true, kept);
            continue;
        }
        // With maxEntries 5, a full file at index 2 moves to 3, and a full file at index 4 wraps
        // to 0.
        return StartFile(paths, index + 1 >= maxEntries ? 0 : index + 1, file);
    }
}

DWORD AppendRecordLine(HANDLE file, const std::wstring& line)
{
    LARGE_INTEGER end{};
    // The current position is remembered so that a failed write can be undone.
    if (!::SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_CURRENT)) {
        return ::GetLastError();
    }
    const DWORD result = WriteBytes(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)));
    // On failure the file is cut back to where the line began, so no partial line stays in the
    // log.
    if (result != ERROR_SUCCESS) {
        ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        ::SetEndOfFile(file);
    }
    return result;
}

}  // namespace ETWLogging
