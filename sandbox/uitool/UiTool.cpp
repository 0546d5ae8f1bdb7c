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
//
// An argument "-null-" stands for a null string. Exit code 0 when the
// operation succeeded.

#include "kdrcmn/KDRCommon.h"
#include "wrappers/ComOwners.h"

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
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

int Report(const wchar_t* operation, DWORD result)
{
    std::printf("%-20ls -> 0x%08lX\n", operation, static_cast<unsigned long>(result));
    std::fflush(stdout);
    return result == 0 ? 0 : 1;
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
