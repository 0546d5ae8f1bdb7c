#pragma once

// What the sandbox's stand-ins for the suite share: the identifiers they serve
// (their own copies, not the module's) and the sandbox settings, which live in
// HKLM\SOFTWARE\Zelvora\Sandbox of the Wine prefix and are written by
// "quillon-host setup".

#include <windows.h>

#include <optional>
#include <string>

namespace Sandbox {

// The product's UI helper component.
// {DF659FF1-A244-4D36-9F84-75BB2D03EB2E}
constexpr CLSID kHelperClsid = {0xDF659FF1, 0xA244, 0x4D36, {0x9F, 0x84, 0x75, 0xBB, 0x2D, 0x03, 0xEB, 0x2E}};
// {771D0F66-DDC6-4E59-9D45-DB8B038FD7DB}
constexpr IID kHelperIid = {0x771D0F66, 0xDDC6, 0x4E59, {0x9D, 0x45, 0xDB, 0x8B, 0x03, 0x8F, 0xD7, 0xDB}};
// The two interfaces of the suite's authenticated class factory.
// {FD542581-722E-45BE-BED4-62A1BE46AF03}
constexpr IID kAuthFactoryIid = {0xFD542581, 0x722E, 0x45BE, {0xBE, 0xD4, 0x62, 0xA1, 0xBE, 0x46, 0xAF, 0x03}};
// {6058502E-6069-43F4-B733-128649A20BD5}
constexpr IID kAuthFactoryFallbackIid = {
    0x6058502E, 0x6069, 0x43F4, {0xB7, 0x33, 0x12, 0x86, 0x49, 0xA2, 0x0B, 0xD5}};
constexpr const wchar_t* kHelperClsidText = L"{DF659FF1-A244-4D36-9F84-75BB2D03EB2E}";
// The class whose server folder holds the UI host's updater.
constexpr const wchar_t* kUpdaterClsidText = L"{E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269}";

constexpr const wchar_t* kHelperFile = L"ZvKdrHelper.dll";
constexpr const wchar_t* kUpdaterFile = L"ZvUpdate.exe";
constexpr const wchar_t* kUtilityFile = L"ZvUtil.dll";
constexpr const wchar_t* kBusFile = L"Pellicor.dll";

// The platform's install folder as the sandbox sets it up ("Install Dir" of
// HKLM\SOFTWARE\ZELVORA\PLEXA): below the program-data folder, holding a copy
// of the bus library, the second place the module looks for it.
constexpr const wchar_t* kPlexaKey = L"SOFTWARE\\ZELVORA\\PLEXA";
constexpr const wchar_t* kInstallDirValue = L"Install Dir";
constexpr const wchar_t* kInstallSubfolder = L"\\Zelvora\\Sandbox\\Plexa";

// Settings. Values of kSettingsKey: "JournalPath" (REG_SZ), "IsNTAdmin"
// (REG_DWORD, optional: ZvIsNTAdmin's answer), "RefusePrimaryFactory"
// (REG_DWORD, optional: non-zero makes the helper's server refuse the first
// authenticated factory interface, so that callers must use the fallback),
// "RecordLoads" (REG_DWORD, optional: non-zero makes the helper's entry point
// journal "ZvKdrHelper loaded from <path>" whenever a process loads it),
// "CreateNothing" (REG_DWORD, optional: non-zero makes the helper's factories
// answer success without an object). Values of kHelperFailuresKey: one
// REG_DWORD per helper method name, the HRESULT that method returns.
constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\Zelvora\\Sandbox";
constexpr const wchar_t* kHelperFailuresKey = L"SOFTWARE\\Zelvora\\Sandbox\\UiHelperFailures";
constexpr const wchar_t* kJournalPathValue = L"JournalPath";
constexpr const wchar_t* kIsNTAdminValue = L"IsNTAdmin";
constexpr const wchar_t* kRefusePrimaryFactoryValue = L"RefusePrimaryFactory";
constexpr const wchar_t* kRecordLoadsValue = L"RecordLoads";
constexpr const wchar_t* kCreateNothingValue = L"CreateNothing";

std::optional<std::wstring> ReadText(const wchar_t* key, const wchar_t* name);
std::optional<DWORD> ReadNumber(const wchar_t* key, const wchar_t* name);

// Appends one line (UTF-8, "\n" added) to the journal named by the settings;
// does nothing when no journal is set.
void Journal(const std::wstring& line);

// Folder of the given module (null: the executable) with a trailing backslash.
std::wstring ModuleFolder(HMODULE module);

// What a command line holds after the program name (quoted or not) and the
// blanks that follow it.
const wchar_t* CommandLineArguments(const wchar_t* commandLine);

}  // namespace Sandbox
