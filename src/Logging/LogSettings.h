#pragma once

#include "Logging/LogPaths.h"

#include <windows.h>

namespace ETWLogging {

// Limits and defaults of the file logger's settings.
constexpr DWORD kDefaultMaxSize = 0x40000;
constexpr DWORD kSmallestMaxSize = 0x40000;
constexpr DWORD kLargestMaxSize = 0xA00000;
constexpr DWORD kDefaultMaxEntries = 3;
constexpr DWORD kFewestEntries = 2;
constexpr DWORD kMostEntries = 100;
constexpr DWORD kDefaultSeverity = 3;
constexpr DWORD kDefaultOptions = 16;

// The file logger's settings as log.ini gives them.
struct LogSettings {
    bool enabled = true;
    DWORD maxSize = kDefaultMaxSize;
    DWORD maxEntries = kDefaultMaxEntries;
    DWORD severity = kDefaultSeverity;
    DWORD options = kDefaultOptions;
};

// Reads the settings from the section "Config" of the application and the
// global log.ini. Only scrambled values count. Each key is taken from the
// application file when it holds it, else from the global file, else its
// default stays. A value out of its range is replaced in the file that holds
// it by the default, which is used. Without either file, nothing changes.
void ReadLogSettings(const LogPaths& paths, LogSettings& settings);

}  // namespace ETWLogging
