/*
 * Passes a trace session's enable and severity requests to a logger, then lets registry values
 * override them. It reads the base configuration key and two deeper sub-keys, so the most specific
 * key, applied last, wins.
 */
#include "Logging/CETWConfigurationListener.h"

#include "Logging/CLoggingIf.h"
#include "registry/CRegKey.h"

namespace ETWLogging {

CETWConfigurationListener::CETWConfigurationListener(const internal::ETWAppProperties& properties,
                                                     CLoggingIf* logger)
    : properties_(properties), logger_(logger)
{
}

void CETWConfigurationListener::Notify(bool enable, LogLevel level, ULONG)
{
    if (logger_ == nullptr) {
        return;
    }
    logger_->EnableLogging(enable);
    logger_->SetSeverity(level);

    HKEY hive = nullptr;
    std::wstring keyPath;
    // Example: Severity 2 in the base key and 4 in the application's sub-key leaves severity 4.
    GetConfigurationKey(hive, keyPath);
    ReadConfiguration(hive, keyPath);
    std::wstring name;
    logger_->GetApplicationName(name);
    // For CETWLogging the log name is the application name and the module name joined by a
    // backslash, so the next read reaches a sub-key of this one.
    ReadConfiguration(hive, keyPath + L"\\" + name);
    name.clear();
    logger_->GetLogName(name);
    ReadConfiguration(hive, keyPath + L"\\" + name);
}

bool CETWConfigurationListener::SetLogger(CLoggingIf* logger)
{
    // The logger can be set only once, and only to a non-null pointer.
    if (logger_ != nullptr || logger == nullptr) {
        return false;
    }
    logger_ = logger;
    return true;
}

void CETWConfigurationListener::GetConfigurationKey(HKEY& hive, std::wstring& keyPath)
{
    hive = properties_.Hive();
    keyPath = properties_.ConfigurationKeyPath();
}

void CETWConfigurationListener::ReadConfiguration(HKEY hive, const std::wstring& keyPath)
{
    if (logger_ == nullptr) {
        return;
    }
    Basalt::CRegKey key;
    if (key.Open(hive, keyPath.c_str(), KEY_READ | KEY_WOW64_64KEY) != ERROR_SUCCESS) {
        return;
    }
    DWORD value = 0;
    if (key.QueryDWORDValue(L"Enable", value) == ERROR_SUCCESS) {
        logger_->EnableLogging(value != 0);
    }
    if (key.QueryDWORDValue(L"Severity", value) == ERROR_SUCCESS) {
        logger_->SetSeverity(value);
    }
}

}  // namespace ETWLogging
