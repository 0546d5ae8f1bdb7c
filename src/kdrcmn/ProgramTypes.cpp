#include "kdrcmn/ProgramTypes.h"

#include <windows.h>
#include <shlwapi.h>


namespace {

// The program and script types, asked of the system first (AssocIsDangerous
// knows the machine's own list) and kept here as well: some systems answer
// "not dangerous" for every type, and a link must never start one of these
// without the trust check.
constexpr const wchar_t* kProgramAndScriptTypes[] = {
    L".exe", L".com", L".scr", L".pif", L".bat", L".cmd", L".lnk", L".cpl", L".msi", L".msp", L".hta",
    L".js",  L".jse", L".vbs", L".vbe", L".wsf", L".wsh", L".ps1", L".reg", L".inf",
};

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

}  // namespace

std::wstring EffectiveExtension(const std::wstring& path)
{
    size_t end = path.size();
    while (end > 0 && (path[end - 1] == L'.' || path[end - 1] == L' ' || IsSeparator(path[end - 1]))) {
        --end;
    }
    size_t start = end;
    while (start > 0 && !IsSeparator(path[start - 1])) {
        --start;
    }
    const std::wstring name = path.substr(start, end - start);
    return ::PathFindExtensionW(name.c_str());
}

bool IsProgramOrScriptName(const std::wstring& path)
{
    const std::wstring extension = EffectiveExtension(path);
    if (extension.empty()) {
        return false;
    }
    if (::AssocIsDangerous(extension.c_str())) {
        return true;
    }
    for (const wchar_t* type : kProgramAndScriptTypes) {
        if (::_wcsicmp(extension.c_str(), type) == 0) {
            return true;
        }
    }
    return false;
}
