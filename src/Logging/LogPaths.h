#pragma once

#include "registry/ShlObjAPI.h"

#include <windows.h>

#include <string>

namespace ETWLogging {

// Where the file logger keeps its files. Every program that looks for the
// module's logs derives them here, as the logger does.
constexpr const wchar_t* kLogConfigFileName = L"log.ini";
constexpr const wchar_t* kLogConfigSection = L"Config";
// The index of the file in use, in the application configuration.
constexpr const wchar_t* kLastLogIndexKey = L"LastLogIdx";

struct LogPaths {
    // data folder + "\Zelvora\ZVLOGS\"
    std::wstring root;
    // root + application + "\" + process, or root + process without application
    std::wstring folder;
    // folder + "\" + process, then "_" + component when there is one
    std::wstring fileStem;
    // root + "log.ini"
    std::wstring globalConfig;
    // folder + "\log.ini"
    std::wstring appConfig;

    // The log file with that index: the stem, the index with at least three
    // digits, ".log".
    std::wstring FileName(DWORD index) const;
};

// Derives the paths from the data folder (no trailing backslash), the
// application name (null: none), the process name and the component name
// (null: none). 87 when a name is given but empty, or is "." or "..", or
// holds a character that would take the files out of their folder ("\", "/",
// ":"); 14 when out of memory.
DWORD DeriveLogPaths(const std::wstring& dataFolder, const wchar_t* applicationName, const std::wstring& processName,
                     const wchar_t* componentName, LogPaths& paths);

// Copies the machine's program-data folder (created when missing) into
// buffer. 87 for a null buffer or a folder the shell cannot give; 122 when it
// does not fit (the buffer then holds as much as fits); else 0.
DWORD GetProgramDataFolder(Basalt::ShlObjAPI& shell, wchar_t* buffer, size_t capacity);

// The process name of an executable path: its file name without extension.
std::wstring ProcessNameOf(const std::wstring& executablePath);

// The mutex that every writer of one executable's log files holds while it
// reads or moves the file in use: process name + "_" + a fixed GUID text.
std::wstring LogMutexName(const std::wstring& processName);

// "LastLogIdx" of an application configuration; 0 when the file or the
// value is missing (only a scrambled value counts).
DWORD ReadLastLogIndex(const std::wstring& appConfig);

}  // namespace ETWLogging
