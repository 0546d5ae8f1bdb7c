#pragma once

#include <windows.h>

#include <string>

namespace Basalt {
class CRegKey;
}

namespace ETWLogging {
namespace internal {

// The event-tracing settings of one application: the session the suite's
// controller runs, the provider, the folders of its files and the registry
// keys that configure it. Read from HKLM\SOFTWARE\Zelvora.logging\<app> (every
// value scrambled) or, for "RVX" without such a key, the built-in identities.
// An object loads once. Copies are independent.
class ETWAppProperties {
public:
    ETWAppProperties() = default;
    ETWAppProperties(const ETWAppProperties&) = default;
    ETWAppProperties& operator=(const ETWAppProperties&) = default;
    virtual ~ETWAppProperties() = default;

    // Loads the settings of applicationName ("RVX" when null or empty). False
    // when this object has loaded before, when the data folder is unknown, or
    // when no configuration exists (no key of the application's own and a name
    // other than "RVX", or a key that lacks a required value).
    virtual bool Load(const wchar_t* applicationName);
    // The machine's common application-data folder, created when missing. 87
    // when it cannot be had; out is then untouched.
    virtual DWORD GetCommonDataFolder(std::wstring& out);
    // Reads the application's key (opened by the caller). False when a
    // sub-key or a required value is missing; the fields may then be partly set.
    virtual bool ReadFromRegistry(const std::wstring& dataFolder, Basalt::CRegKey& applicationKey);
    // The built-in identities; false for any application other than "RVX".
    virtual bool LoadDefaults(const std::wstring& dataFolder);
    virtual std::wstring GetDefaultEtlFileName() const;
    virtual std::wstring GetRegistryRoot() const;
    // The root, "\" and the application name, then "\" and subKey when given.
    virtual std::wstring GetRegistryPath(const wchar_t* subKey = nullptr) const;

    const std::wstring& ApplicationName() const noexcept { return applicationName_; }
    const std::wstring& CommonDataFolder() const noexcept { return commonDataFolder_; }
    const GUID& SessionIdGuid() const noexcept { return sessionIdGuid_; }
    const std::wstring& SessionName() const noexcept { return sessionName_; }
    const GUID& ProviderGuid() const noexcept { return providerGuid_; }
    const std::wstring& OwnerMutexName() const noexcept { return ownerMutexName_; }
    const std::wstring& LogPath() const noexcept { return logPath_; }
    const std::wstring& EtlPath() const noexcept { return etlPath_; }
    const std::wstring& EtlFile() const noexcept { return etlFile_; }
    const std::wstring& ControllerPath() const noexcept { return controllerPath_; }
    HKEY Hive() const noexcept { return hive_; }
    const std::wstring& LoggingKeyPath() const noexcept { return loggingKeyPath_; }
    const std::wstring& ControllerKeyPath() const noexcept { return controllerKeyPath_; }
    const std::wstring& ProviderKeyPath() const noexcept { return providerKeyPath_; }
    const std::wstring& ConfigurationKeyPath() const noexcept { return configurationKeyPath_; }

private:
    void SetEtlPath(const std::wstring& dataFolder, const std::wstring& below);

    std::wstring applicationName_;
    std::wstring commonDataFolder_;
    GUID sessionIdGuid_ = {};
    std::wstring sessionName_;
    GUID providerGuid_ = {};
    std::wstring ownerMutexName_;
    std::wstring logPath_;
    std::wstring etlPath_;
    std::wstring etlFile_;
    std::wstring controllerPath_;
    HKEY hive_ = HKEY_LOCAL_MACHINE;
    std::wstring loggingKeyPath_;
    std::wstring controllerKeyPath_;
    std::wstring providerKeyPath_;
    std::wstring configurationKeyPath_;
};

}  // namespace internal
}  // namespace ETWLogging
