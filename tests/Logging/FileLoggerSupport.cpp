/*
 * Test helpers around the file logger: a program-data folder lookup that answers with one fixed
 * path, an environment that records debugger output under a lock, and readers and writers for the
 * scrambled log.ini settings and for the UTF-16 log files the logger writes.
 */
#include "Logging/FileLoggerSupport.h"

#include "Logging/LogPaths.h"
#include "kdrcmn/SandboxFixture.h"
#include "registry/CObfuscatedIniReader.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>

namespace QuillonTest {

HRESULT FixedDataFolder::SHGetKnownFolderPath(REFKNOWNFOLDERID folder, DWORD, HANDLE, PWSTR* path)
{
    EXPECT_TRUE(IsEqualGUID(folder, FOLDERID_ProgramData));
    if (folder_.empty()) {
        return E_FAIL;
    }
    // Counts the terminating null: C:\Data has 7 characters and takes 16 bytes.
    const size_t bytes = (folder_.size() + 1) * sizeof(wchar_t);
    *path = static_cast<PWSTR>(::CoTaskMemAlloc(bytes));
    if (*path == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*path, folder_.c_str(), bytes);
    return S_OK;
}

void FixedEnvironment::DebugOutput(const wchar_t* text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    debugOutput_.emplace_back(text);
}

std::vector<std::wstring> FixedEnvironment::debugOutput() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return debugOutput_;
}

void WriteLogSetting(const std::wstring& iniPath, const wchar_t* key, DWORD value)
{
    const std::wstring folder = iniPath.substr(0, iniPath.find_last_of(L'\\'));
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    Basalt::CObfuscatedIniReader ini(true);
    // The load result is ignored, since the file may not exist yet.
    ini.LoadFile(iniPath);
    ASSERT_TRUE(ini.SetDWORD(ETWLogging::kLogConfigSection, key, value));
}

bool ReadLogSetting(const std::wstring& iniPath, const wchar_t* key, DWORD& value)
{
    Basalt::CObfuscatedIniReader ini(true);
    return ini.LoadFile(iniPath) && ini.GetSectionDWORD(ETWLogging::kLogConfigSection, key, value);
}

LogFileText ReadLogFile(const std::wstring& path)
{
    const std::string bytes = ReadFileBytes(path);
    LogFileText file;
    size_t start = 0;
    // FF FE is the UTF-16 little-endian byte-order mark.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        file.byteOrderMark = true;
        start = 2;
    }
    // An odd trailing byte is dropped: 7 bytes with a mark give (7 - 2) / 2 = 2 characters.
    file.text.resize((bytes.size() - start) / sizeof(wchar_t));
    std::memcpy(&file.text[0], bytes.data() + start, file.text.size() * sizeof(wchar_t));
    return file;
}

bool FileExists(const std::wstring& path)
{
    // Folders count as existing too.
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace QuillonTest
