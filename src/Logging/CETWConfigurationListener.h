#pragma once

#include "Logging/ETWAppProperties.h"
#include "Logging/LoggingConfigListenerIf.h"

namespace ETWLogging {

// The event-tracing logger's listener. A session's request sets the logger's
// enable state and severity first; then the configuration key, its sub-key
// named after the application and its sub-key named after the log name are
// read in that order, so the registry has the last word.
class CETWConfigurationListener : public LoggingConfigListenerIf {
public:
    // Keeps a copy of properties; logger is not owned and may be null (see SetLogger).
    CETWConfigurationListener(const internal::ETWAppProperties& properties, CLoggingIf* logger);

    void Notify(bool enable, LogLevel level, ULONG flags) override;
    bool SetLogger(CLoggingIf* logger) override;
    void GetConfigurationKey(HKEY& hive, std::wstring& keyPath) override;
    void ReadConfiguration(HKEY hive, const std::wstring& keyPath) override;

private:
    internal::ETWAppProperties properties_;
    CLoggingIf* logger_ = nullptr;
};

}  // namespace ETWLogging
