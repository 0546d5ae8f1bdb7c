// quillon-uitool: calls one UI operation of the module's code (linked in from
// quillon_core) the way the module proper does, in a COM apartment of its own,
// and prints the result.
//
//   quillon-uitool OpenInternal <page id>
//   quillon-uitool OpenUrl <url> <destination> <web overlay> [parameters]
//   quillon-uitool OpenUrlInContainer <url> [parameters]
//   quillon-uitool OpenApp <application link>
//   quillon-uitool ExecuteUrl <url>
//   quillon-uitool SetLaunchPoint <number>
//   quillon-uitool ExpandQrexUrl <url>
//   quillon-uitool tour          the four helper operations, one call each
//   quillon-uitool screens [path\to\Quillon.dll]
//                                the mapping of the module's resources, read
//                                the way the module reads it
//
// An argument "-null-" stands for a null string. A failing result is printed
// with its meaning. Exit code 0 when the operation succeeded.

#include "kdrcmn/KDRCommon.h"
#include "module/Quillon.h"
#include "quillon/QuillonImpl.h"
#include "wrappers/ComOwners.h"
#include "wrappers/UniqueHandle.h"

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>

namespace {

class ComApartment {
public:
    ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (SUCCEEDED(result_)) {
            ::CoUninitialize();
        }
    }

private:
    HRESULT result_;
};

const wchar_t* Text(int argc, wchar_t** argv, int index)
{
    if (index >= argc || std::wcscmp(argv[index], L"-null-") == 0) {
        return nullptr;
    }
    return argv[index];
}

DWORD Number(int argc, wchar_t** argv, int index)
{
    return index < argc ? static_cast<DWORD>(std::wcstoul(argv[index], nullptr, 0)) : 0;
}

// The system's text for a Win32 code or an HRESULT (one of the Win32 facility
// also by its Win32 code); empty when there is none.
std::wstring Meaning(DWORD code)
{
    wchar_t text[512] = {};
    for (DWORD candidate : {code, HRESULT_FACILITY(code) == FACILITY_WIN32 ? HRESULT_CODE(code) : code}) {
        const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                              candidate, 0, text, static_cast<DWORD>(std::size(text)), nullptr);
        if (length > 0) {
            std::wstring meaning(text, length);
            meaning.erase(meaning.find_last_not_of(L" \r\n") + 1);
            return meaning;
        }
    }
    return std::wstring();
}

int Report(const wchar_t* operation, DWORD result)
{
    if (result == 0) {
        std::printf("%-20ls -> 0x%08lX\n", operation, static_cast<unsigned long>(result));
    } else {
        std::printf("%-20ls -> 0x%08lX (%ls)\n", operation, static_cast<unsigned long>(result),
                    Meaning(result).c_str());
    }
    std::fflush(stdout);
    return result == 0 ? 0 : 1;
}

// Reads the mapping definition from the module file's resources (the file is
// mapped as data: none of its code runs) and fills the table with the
// module's own reader.
int Screens(const std::wstring& modulePath)
{
    const Tessel::UniqueLibrary module(::LoadLibraryExW(
        modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) {
        std::printf("cannot read %ls: error %lu\n", modulePath.c_str(), ::GetLastError());
        return 1;
    }
    Tessel::setResourceModule(module.get());
    std::wstring definition;
    const bool loaded = Tessel::loadMappingDefinitionText(definition);
    Tessel::setResourceModule(nullptr);
    if (!loaded) {
        std::printf("%ls holds no mapping definition\n", modulePath.c_str());
        return 1;
    }
    Tessel::QuillonImpl reader(definition, nullptr, nullptr, nullptr);
    if (!reader.processMapping()) {
        std::printf("the mapping definition of %ls is not valid\n", modulePath.c_str());
        return 1;
    }
    const auto table = reader.mappingSnapshot();
    const std::map<std::wstring, std::wstring> sorted(table.begin(), table.end());
    std::printf("%zu screens in %ls (name -> page id):\n", sorted.size(), modulePath.c_str());
    for (const auto& [name, pageId] : sorted) {
        std::printf("  %-44ls -> %ls\n", name.c_str(), pageId.c_str());
    }
    return 0;
}

std::wstring ToolFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text(path, length < MAX_PATH ? length : 0);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

int Tour(Tessel::KDRCommonAPI& ui)
{
    int failures = 0;
    failures += Report(L"OpenInternal", ui.OpenInternal(L"firewall_settings"));
    failures += Report(L"OpenUrl", ui.OpenUrl(L"https://example.test/help", 1, 0, nullptr));
    failures += Report(L"OpenUrlInContainer", ui.OpenUrlInContainer(L"https://example.test/offer", L"lp=7"));
    failures += Report(L"OpenApp", ui.OpenApp(L"zvknownapp:uihost::qrex://kdrjsres.dll::welcome"));
    return failures == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::printf("usage: quillon-uitool <operation> <arguments...> | tour\n");
        return 2;
    }
    ComApartment apartment;
    Tessel::KDRCommon ui;
    const std::wstring operation = argv[1];
    if (operation == L"tour") {
        return Tour(ui);
    }
    if (operation == L"screens") {
        return Screens(argc > 2 ? argv[2] : ToolFolder() + L"Quillon.dll");
    }
    if (operation == L"OpenInternal") {
        return Report(argv[1], ui.OpenInternal(Text(argc, argv, 2)));
    }
    if (operation == L"OpenUrl") {
        return Report(argv[1], ui.OpenUrl(Text(argc, argv, 2), Number(argc, argv, 3), Number(argc, argv, 4),
                                          Text(argc, argv, 5)));
    }
    if (operation == L"OpenUrlInContainer") {
        return Report(argv[1], ui.OpenUrlInContainer(Text(argc, argv, 2), Text(argc, argv, 3)));
    }
    if (operation == L"OpenApp") {
        return Report(argv[1], ui.OpenApp(Text(argc, argv, 2)));
    }
    if (operation == L"ExecuteUrl") {
        return Report(argv[1], ui.ExecuteUrl(Text(argc, argv, 2)));
    }
    if (operation == L"SetLaunchPoint") {
        const bool written = ui.SetLaunchPoint(static_cast<int>(std::wcstol(argc > 2 ? argv[2] : L"0", nullptr, 10)));
        std::printf("%-20ls -> %s\n", argv[1], written ? "written" : "not written");
        return written ? 0 : 1;
    }
    if (operation == L"ExpandQrexUrl") {
        Tessel::CoTaskMem<wchar_t> expanded;
        const DWORD result = ui.ExpandQrexUrl(Text(argc, argv, 2), expanded.put());
        if (expanded.get() != nullptr) {
            std::printf("%ls\n", expanded.get());
        }
        return Report(argv[1], result);
    }
    std::printf("unknown operation %ls\n", argv[1]);
    return 2;
}
