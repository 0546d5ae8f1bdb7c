#pragma once

#include <windows.h>

namespace ETWLogging {

// Record levels. Loggers pass a record when its level number is at least the
// configured severity. Call sites use Normal to Error.
using LogLevel = DWORD;

constexpr LogLevel kLevelNormal = 1;
constexpr LogLevel kLevelWarning = 2;
constexpr LogLevel kLevelInformation = 3;
constexpr LogLevel kLevelError = 4;
constexpr LogLevel kLevelCritical = 5;
constexpr LogLevel kLevelInformationAlt = 6;

// Name of a level as records show it; null for a number outside 1..6.
const wchar_t* LogLevelName(LogLevel level) noexcept;

}  // namespace ETWLogging
