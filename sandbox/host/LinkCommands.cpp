/*
 * Writes the sandbox's product link settings and the demo-scheme association under
 * HKEY_LOCAL_MACHINE, and passes the expand and screens commands on to the UI tool.
 * WriteProductLinks first deletes the substitution, links and partner override trees. It then
 * writes every entry of kProductLinks and the partner's priority, so the result follows the table
 * whatever was there before. All registry writes go through WriteValue, which creates keys as
 * needed in the 64-bit view.
 */
#include "LinkCommands.h"

#include "HostCommands.h"
#include "SandboxOwners.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kSubstituteKey = L"SOFTWARE\\Zelvora\\KDR\\AppInfo\\Substitute";
constexpr const wchar_t* kLinksKey = L"SOFTWARE\\Zelvora\\KDR\\Settings\\Links";
constexpr const wchar_t* kGeneralSettingsKey = L"SOFTWARE\\Zelvora\\KDR\\Settings\\generalSettings";
constexpr const wchar_t* kPartnerKey = L"SOFTWARE\\Zelvora\\KDR\\overrides\\SandboxPartner";
// Written as a REG_DWORD named "priority" under the partner override key.
constexpr DWORD kPartnerPriority = 5;
constexpr const wchar_t* kDemoScheme = L"quillon-demo";
constexpr const wchar_t* kRecorderFile = L"quillon-recorder.exe";

// One REG_SZ value of the product link table.
struct TextValue {
    const wchar_t* key;  // below HKEY_LOCAL_MACHINE
    const wchar_t* name;
    const wchar_t* text;
};

// What the product's installation would hold: variables, query parameters,
// and the link table, in which the partner override replaces "home".
const TextValue kProductLinks[] = {
    {kSubstituteKey, L"domain", L"demo.quillon.test"},
    {kSubstituteKey, L"lang", L"en-us"},
    {kSubstituteKey, L"lcid", L"1033"},
    {kSubstituteKey, L"affid", L"101"},
    {L"SOFTWARE\\Zelvora\\KDR\\AppInfo\\Substitute\\QueryParams", L"affid", L"101"},
    {L"SOFTWARE\\Zelvora\\KDR\\AppInfo\\Substitute\\QueryParams", L"lang", L"en-us"},
    {kLinksKey, L"home", L"quillon-demo://%domain%/home"},
    {kLinksKey, L"help", L"quillon-demo://%domain%/help?topic=start"},
    {kGeneralSettingsKey, L"ResDll", L"kdrjsres.dll"},
    {L"SOFTWARE\\Zelvora\\KDR\\overrides\\SandboxPartner\\Settings\\Links", L"home",
     L"quillon-demo://partner.%domain%/home"},
};

LSTATUS WriteValue(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    Sandbox::UniqueKey opened;
    // KEY_WOW64_64KEY selects the 64-bit registry view whatever the host's bitness.
    // RegCreateKeyExW also opens a key that already exists.
    const LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                             KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, opened.put(), nullptr);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    return ::RegSetValueExW(opened.get(), name, 0, type, static_cast<const BYTE*>(data), size);
}

LSTATUS WriteText(const std::wstring& key, const wchar_t* name, const std::wstring& text)
{
    // The size is in bytes and includes the terminating null, as REG_SZ expects. For example,
    // "en-us" is 6 characters, which gives 12 bytes.
    return WriteValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool RemoveTree(const wchar_t* key)
{
    const LSTATUS status = ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    // A key that is already absent counts as removed, so the first run on a fresh prefix succeeds.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

int RunUiTool(std::vector<const wchar_t*> arguments)
{
    // The literal strings become argc and argv of the ui command. The vector holds the pointer
    // array for the length of the call.
    return RunUiCommand(static_cast<int>(arguments.size()), const_cast<wchar_t**>(arguments.data()));
}

}  // namespace

bool WriteProductLinks()
{
    // The removals short-circuit: after one fails, the later trees are not removed, but the writes
    // below still run.
    bool ok = RemoveTree(kSubstituteKey) && RemoveTree(kLinksKey) && RemoveTree(kPartnerKey);
    for (const TextValue& value : kProductLinks) {
        // With ok on the right, every table entry is written even after an earlier failure.
        ok = WriteText(value.key, value.name, value.text) == ERROR_SUCCESS && ok;
    }
    // The priority is written last, and its failure also makes the result false.
    return WriteValue(kPartnerKey, L"priority", REG_DWORD, &kPartnerPriority, sizeof(kPartnerPriority)) ==
               ERROR_SUCCESS &&
           ok;
}

bool RegisterLinkRecorder(const std::wstring& folder)
{
    // Registered under HKEY_LOCAL_MACHINE's Classes. The empty "URL Protocol" value marks the key
    // as a URL scheme, and the open command passes the URL quoted as %1.
    const std::wstring scheme = std::wstring(L"Software\\Classes\\") + kDemoScheme;
    return WriteText(scheme, nullptr, L"URL:Quillon sandbox demo") == ERROR_SUCCESS &&
           WriteText(scheme, L"URL Protocol", L"") == ERROR_SUCCESS &&
           WriteText(scheme + L"\\shell\\open\\command", nullptr,
                     L"\"" + folder + kRecorderFile + L"\" \"%1\"") == ERROR_SUCCESS;
}

int RunExpandCommand(const wchar_t* url)
{
    return RunUiTool({L"ExpandQrexUrl", url});
}

int RunScreensCommand(const wchar_t* modulePath)
{
    if (modulePath == nullptr) {
        return RunUiTool({L"screens"});
    }
    return RunUiTool({L"screens", modulePath});
}
