#pragma once

#include <windows.h>

namespace ETWLogging {

// The identities of the suite's event tracing, used when the registry holds
// no configuration of an application's own.
constexpr const wchar_t* kDefaultEtwApplication = L"RVX";

// The provider (control) GUID {E16CA450-55CC-11E0-B8AF-0800200C9A66}.
constexpr GUID kDefaultProviderGuid = {0xE16CA450, 0x55CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
// The event class GUID {CD1DAAD0-54CC-11E0-B8AF-0800200C9A66}: registered with
// the provider and stamped into every event.
constexpr GUID kEventClassGuid = {0xCD1DAAD0, 0x54CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
// The session id GUID {491FB070-54CC-11E0-B8AF-0800200C9A66}.
constexpr GUID kDefaultSessionIdGuid = {0x491FB070, 0x54CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

constexpr const wchar_t* kDefaultSessionName = L"Zelvora.{E4367DA7-2B80-47f3-86D2-7626A18FC6F4}";
constexpr const wchar_t* kDefaultOwnerMutexName = L"Global\\Zelvora.{0696D115-BE52-46c3-BFEE-D73A305B6581}";

// Below the common data folder.
constexpr const wchar_t* kDefaultLogPath = L"\\Zelvora\\ZVLOGS";
constexpr const wchar_t* kDefaultEtlPath = L"\\Zelvora\\ZVLOGS\\ETW";
constexpr const wchar_t* kDefaultEtlFileName = L"zvlogs.etl";

// Below HKEY_LOCAL_MACHINE.
constexpr const wchar_t* kDefaultLoggingKey = L"SOFTWARE\\Zelvora\\Logging";
constexpr const wchar_t* kDefaultControllerKey = L"SOFTWARE\\Zelvora\\Logging\\Controller";
constexpr const wchar_t* kDefaultProviderKey = L"SOFTWARE\\Zelvora\\Logging\\Provider";
// Each application with a configuration of its own has a key below this one.
constexpr const wchar_t* kEtwRegistryRoot = L"SOFTWARE\\Zelvora.logging";

}  // namespace ETWLogging
