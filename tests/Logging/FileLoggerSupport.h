#pragma once

#include "Logging/CLogging.h"
#include "Logging/LogEnvironment.h"
#include "registry/ShlObjAPI.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QuillonTest {

// Hands out one folder as the program-data folder; fails when it is empty.
class FixedDataFolder : public Basalt::ShlObjAPI {
public:
    explicit FixedDataFolder(std::wstring folder) : folder_(std::move(folder)) {}
    HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folder, DWORD flags, HANDLE token, PWSTR* path) override;

private:
    std::wstring folder_;
};

// 03/07/2024 13:05:09, process 1234, thread 42; keeps the debugger output.
class FixedEnvironment : public ETWLogging::LogEnvironment {
public:
    SYSTEMTIME time{2024, 3, 4, 7, 13, 5, 9, 0};

    void LocalTime(SYSTEMTIME& out) override { out = time; }
    DWORD ProcessId() override { return 1234; }
    DWORD ThreadId() override { return 42; }
    void DebugOutput(const wchar_t* text) override;
    std::vector<std::wstring> debugOutput() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::wstring> debugOutput_;
};

// Stores a scrambled number under [Config] in a log.ini, creating its folder.
void WriteLogSetting(const std::wstring& iniPath, const wchar_t* key, DWORD value);
// The scrambled number under [Config]; false when it is missing.
bool ReadLogSetting(const std::wstring& iniPath, const wchar_t* key, DWORD& value);

// A log file: whether it starts with the byte-order mark, and the text after it.
struct LogFileText {
    bool byteOrderMark = false;
    std::wstring text;
};
LogFileText ReadLogFile(const std::wstring& path);

bool FileExists(const std::wstring& path);

}  // namespace QuillonTest
