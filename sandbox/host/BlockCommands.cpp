#include "BlockCommands.h"

#include "HostSupport.h"

#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <string>

namespace {

constexpr int kBadCommandLine = 2;

// The list key of a library: below it one value per blocked FileVersion,
// named after the version and holding it.
constexpr const wchar_t* kBlockListKey = L"SOFTWARE\\Zelvora\\Plexa\\List\\";

// The file's key below the list (the name in lower case); empty for a text
// that is no plain file name.
std::wstring ListKeyOf(const std::wstring& file)
{
    if (file.empty() || file.find_first_of(L"\\/:") != std::wstring::npos || file == L"." || file == L"..") {
        std::printf("quillon-host: \"%ls\" is not a file name\n", file.c_str());
        return std::wstring();
    }
    std::wstring name = file;
    for (wchar_t& c : name) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return kBlockListKey + name;
}

}  // namespace

int RunBlockCommand(const wchar_t* file, const wchar_t* version)
{
    const std::wstring key = ListKeyOf(file);
    if (key.empty() || version[0] == L'\0') {
        return kBadCommandLine;
    }
    const int result =
        SandboxHost::RunProgramBeside(L"quillon-config.exe", {L"reg-set", key, version, L"string", version});
    std::printf("block %ls %ls: %s\n", file, version, result == 0 ? "listed" : "FAILED");
    return result;
}

int RunUnblockCommand(const wchar_t* file)
{
    const std::wstring key = ListKeyOf(file);
    if (key.empty()) {
        return kBadCommandLine;
    }
    // The key with everything below it.
    const LSTATUS removed = ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    const bool ok = removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
    std::printf("unblock %ls: %s\n", file,
                !ok ? "FAILED" : removed == ERROR_FILE_NOT_FOUND ? "nothing was listed" : "no version listed now");
    return ok ? 0 : 1;
}
