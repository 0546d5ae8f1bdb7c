/*
 * Loads one application's event-tracing settings exactly once. It finds the common data folder
 * first, then opens the application's key below the tracing root in the 64-bit registry view and
 * reads its Session, Provider and Controller sub-keys. Without that key, only the default
 * application name falls back to the built-in identities. The log and ETL folders are the data
 * folder joined with a relative path, taken from the registry or the defaults. The ETL file is
 * that folder plus the default file name, which a derived type can replace along with the folder
 * and root.
 */
#include "Logging/ETWAppProperties.h"

#include "Logging/ETWIdentities.h"
#include "registry/CObfuscatedRegKey.h"

#include <shlobj.h>

namespace ETWLogging {
namespace internal {

namespace {

// The 64-bit view makes a 32-bit process open the same application key as a 64-bit one.
constexpr REGSAM kRead = KEY_READ | KEY_WOW64_64KEY;

// A required text of key; false when it is missing or not scrambled.
bool ReadText(Basalt::CRegKey& key, const wchar_t* name, std::wstring& out)
{
    std::wstring value;
    // On failure out is left as it was, so a caller can pre-fill a default and treat the value as
    // optional.
    if (key.QueryStringValue(name, value) != ERROR_SUCCESS) {
        return false;
    }
    out = std::move(value);
    return true;
}

bool ReadGuid(Basalt::CRegKey& key, const wchar_t* name, GUID& out)
{
    GUID value;
    // As with ReadText, out keeps its prior value when the value cannot be read.
    if (key.QueryGUIDValue(name, value) != ERROR_SUCCESS) {
        return false;
    }
    out = value;
    return true;
}

}  // namespace

bool ETWAppProperties::Load(const wchar_t* applicationName)
{
    // A non-empty name marks an earlier Load, so a second call returns false without touching any
    // field.
    if (!applicationName_.empty()) {
        return false;
    }
    // A null or empty name selects kDefaultEtwApplication.
    applicationName_ = applicationName != nullptr && applicationName[0] != L'\0' ? applicationName
                                                                                 : kDefaultEtwApplication;
    // The folder is fetched only when not already known, so a copy that already holds one skips
    // the shell call.
    if (commonDataFolder_.empty() && GetCommonDataFolder(commonDataFolder_) != ERROR_SUCCESS) {
        return false;
    }
    Basalt::CObfuscatedRegKey applicationKey;
    if (applicationKey.Open(hive_, GetRegistryPath().c_str(), kRead) == ERROR_SUCCESS) {
        // Once the key opens, its contents alone decide the result; a missing value does not fall
        // back to the defaults.
        return ReadFromRegistry(commonDataFolder_, applicationKey);
    }
    return LoadDefaults(commonDataFolder_);
}

DWORD ETWAppProperties::GetCommonDataFolder(std::wstring& out)
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                  folder))) {
        return ERROR_INVALID_PARAMETER;
    }
    out = folder;
    return ERROR_SUCCESS;
}

bool ETWAppProperties::ReadFromRegistry(const std::wstring& dataFolder, Basalt::CRegKey& applicationKey)
{
    Basalt::CObfuscatedRegKey session;
    Basalt::CObfuscatedRegKey provider;
    Basalt::CObfuscatedRegKey controller;
    const HKEY parent = applicationKey.GetHandle();
    // All three sub-keys must open before any field is written; if one is absent, the object keeps
    // its earlier path fields.
    if (session.Open(parent, L"Session", KEY_READ) != ERROR_SUCCESS ||
        provider.Open(parent, L"Provider", KEY_READ) != ERROR_SUCCESS ||
        controller.Open(parent, L"Controller", KEY_READ) != ERROR_SUCCESS) {
        return false;
    }
    loggingKeyPath_ = GetRegistryPath();
    controllerKeyPath_ = GetRegistryPath(L"Controller");
    providerKeyPath_ = GetRegistryPath(L"Provider");
    configurationKeyPath_ = loggingKeyPath_;

    std::wstring below = kDefaultLogPath;
    // Log Path is optional: when it is missing, the default relative path stays in below.
    ReadText(applicationKey, L"Log Path", below);
    logPath_ = dataFolder + below;
    below = kDefaultEtlPath;
    ReadText(applicationKey, L"ETL Path", below);
    SetEtlPath(dataFolder, below);

    // Evaluation stops at the first missing value, so the fields read before it stay set while the
    // result is false.
    return ReadText(controller, L"Controller Path", controllerPath_) &&
           ReadText(controller, L"Owner Mutex Name", ownerMutexName_) &&
           ReadGuid(session, L"Session ID Guid", sessionIdGuid_) &&
           ReadText(session, L"Session Name", sessionName_) && ReadGuid(provider, L"Provider Guid", providerGuid_);
}

bool ETWAppProperties::LoadDefaults(const std::wstring& dataFolder)
{
    // The comparison is ordinal and ignores case, so any casing of the default name gets the
    // built-in identities.
    if (::CompareStringOrdinal(applicationName_.c_str(), -1, kDefaultEtwApplication, -1, TRUE) != CSTR_EQUAL) {
        return false;
    }
    loggingKeyPath_ = kDefaultLoggingKey;
    controllerKeyPath_ = kDefaultControllerKey;
    providerKeyPath_ = kDefaultProviderKey;
    configurationKeyPath_ = loggingKeyPath_;
    logPath_ = dataFolder + kDefaultLogPath;
    SetEtlPath(dataFolder, kDefaultEtlPath);
    ownerMutexName_ = kDefaultOwnerMutexName;
    sessionIdGuid_ = kDefaultSessionIdGuid;
    sessionName_ = kDefaultSessionName;
    providerGuid_ = kDefaultProviderGuid;
    return true;
}

std::wstring ETWAppProperties::GetDefaultEtlFileName() const
{
    return kDefaultEtlFileName;
}

std::wstring ETWAppProperties::GetRegistryRoot() const
{
    return kEtwRegistryRoot;
}

std::wstring ETWAppProperties::GetRegistryPath(const wchar_t* subKey) const
{
    // For example, root R, application A and subKey Controller give "R\A\Controller"; a null
    // subKey gives "R\A".
    std::wstring path = GetRegistryRoot() + L"\\" + applicationName_;
    if (subKey != nullptr) {
        path += L"\\";
        path += subKey;
    }
    return path;
}

void ETWAppProperties::SetEtlPath(const std::wstring& dataFolder, const std::wstring& below)
{
    etlPath_ = dataFolder + below;
    // For example, data folder D and below "\E" give etlPath "D\E" and etlFile "D\E\" plus the
    // default file name.
    etlFile_ = etlPath_ + L"\\" + GetDefaultEtlFileName();
}

}  // namespace internal
}  // namespace ETWLogging
