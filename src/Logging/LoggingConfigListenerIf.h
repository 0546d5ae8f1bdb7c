#pragma once

#include "Logging/LogLevel.h"

#include <windows.h>

#include <string>

namespace ETWLogging {

class CLoggingIf;

// Applies a trace session's enable and disable requests, and the registry's
// settings after them, to a logger.
class LoggingConfigListenerIf {
public:
    virtual ~LoggingConfigListenerIf() = default;
    // level is the session's enable level, or the logger's severity on disable.
    virtual void Notify(bool enable, LogLevel level, ULONG flags) = 0;
    // Stores logger (not owned) when none is held and it is not null.
    virtual bool SetLogger(CLoggingIf* logger) = 0;
    virtual void GetConfigurationKey(HKEY& hive, std::wstring& keyPath) = 0;
    // Applies the 32-bit values "Enable" and "Severity" of the key, each when
    // present. A key that does not open changes nothing.
    virtual void ReadConfiguration(HKEY hive, const std::wstring& keyPath) = 0;
};

}  // namespace ETWLogging
