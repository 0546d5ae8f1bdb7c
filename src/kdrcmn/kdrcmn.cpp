#include "kdrcmn/kdrcmn.h"

#include "Logging/LogCall.h"
#include "kdrcmn/ClassServer.h"
#include "kdrcmn/FileGate.h"
#include "kdrcmn/KdrHelperCall.h"
#include "kdrcmn/LinkTarget.h"
#include "kdrcmn/ProgramTypes.h"
#include "kdrcmn/ZvUtilBinding.h"
#include "trust/ModuleTrust.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <wininet.h>

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>

namespace {

constexpr DWORD kExecutableChars = 500;
constexpr DWORD kParameterChars = 2084;
constexpr DWORD kSchemeChars = 32;
constexpr DWORD kUrlPathChars = 2048;
constexpr DWORD kExtraInfoChars = 2084;
constexpr DWORD kUrlCopyChars = 2084;
constexpr DWORD kAssocFlags = 0x60;  // ASSOCF_NOTRUNCATE | ASSOCF_VERIFY
constexpr DWORD kCrackEscape = 0x80000000;  // ICU_ESCAPE
constexpr int kShowNormal = 1;

const Tessel::internal::KdrHelperOperation kOpenApp = {
    L"OpenApp",
    L"OpenApp - Invalid parameter: pwszAppName is NULL",
    L"OpenApp - Enter function",
    L"OpenApp - ZvCreateInstance2 IID_IZvKdrHelper failed: (0x%08X)",
    L"OpenApp - pZvKdrHelper QueryInterface failed: (0x%08X)",
    L"OpenApp - Leave function. ReturnCode: 0x%x",
    L"OpenApp(%s, NULL) returned (0x%08X)",
    true,
};

bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix)
{
    return ::_wcsnicmp(text, prefix, std::wcslen(prefix)) == 0;
}

bool ContainsNoCase(const wchar_t* text, const wchar_t* part)
{
    return ::StrStrIW(text, part) != nullptr;
}

// Copies length characters and a terminator; false when they do not fit.
bool CopyBounded(wchar_t* buffer, DWORD bufferChars, const wchar_t* text, size_t length)
{
    if (length >= bufferChars) {
        return false;
    }
    std::wmemcpy(buffer, text, length);
    buffer[length] = L'\0';
    return true;
}

// A shell result above 32 is success.
DWORD ShellResult(HINSTANCE instance)
{
    const auto code = reinterpret_cast<INT_PTR>(instance);
    return code < 33 ? static_cast<DWORD>(code) : ERROR_SUCCESS;
}

bool OpenExecutable(const wchar_t* key, wchar_t* buffer, DWORD bufferChars)
{
    DWORD chars = bufferChars;
    return SUCCEEDED(::AssocQueryStringW(kAssocFlags, ASSOCSTR_EXECUTABLE, key, L"open", buffer, &chars));
}

// The parameters a document's program gets for a "file" link: the link made
// anew for a program that opens ".html", else the path and the link's query.
DWORD DocumentParameters(const wchar_t* extension, const wchar_t* path, const wchar_t* extra, wchar_t* parameters,
                         DWORD parametersChars)
{
    if (IsHtmlHandler(extension)) {
        return BuildFileUrl(parameters, parametersChars, path, extra);
    }
    const size_t pathLength = std::wcslen(path);
    const size_t extraLength = std::wcslen(extra);
    if (pathLength + extraLength >= parametersChars) {
        return ERROR_OUTOFMEMORY;  // 14
    }
    std::wmemcpy(parameters, path, pathLength);
    std::wmemcpy(parameters + pathLength, extra, extraLength);
    parameters[pathLength + extraLength] = L'\0';
    return ERROR_SUCCESS;
}

DWORD ResolveFileUrl(const wchar_t* path, const wchar_t* extra, wchar_t* executable, DWORD executableChars,
                     wchar_t* parameters, DWORD parametersChars, std::wstring& key)
{
    wchar_t fileName[MAX_PATH];
    wchar_t extension[MAX_PATH];
    if (::_wsplitpath_s(path, nullptr, 0, nullptr, 0, fileName, MAX_PATH, extension, MAX_PATH) != 0) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (extension[0] == L'\0') {
        return ERROR_INVALID_PARAMETER;
    }
    if (::_wcsicmp(extension, L".exe") == 0) {
        const DWORD length = ::GetShortPathNameW(path, executable, executableChars);
        if (length == 0) {
            return ::GetLastError();
        }
        return length < executableChars ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER;
    }
    key = extension;
    return DocumentParameters(extension, path, extra, parameters, parametersChars);
}

DWORD ResolveOtherUrl(const wchar_t* url, const wchar_t* scheme, wchar_t* executable, DWORD executableChars,
                      wchar_t* parameters, DWORD parametersChars, std::wstring& key)
{
    const size_t length = std::wcslen(url);
    if (length >= kUrlCopyChars) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (const wchar_t* found = std::wcsstr(url, L".exe")) {
        const wchar_t* end = found + 4;
        if (*end != L'\0') {
            // One separating character after ".exe" is dropped.
            const wchar_t* rest = end + 1;
            if (!CopyBounded(parameters, parametersChars, rest, std::wcslen(rest))) {
                return ERROR_INSUFFICIENT_BUFFER;
            }
        }
        return CopyBounded(executable, executableChars, url, static_cast<size_t>(end - url))
                   ? ERROR_SUCCESS
                   : ERROR_INSUFFICIENT_BUFFER;
    }
    if (!CopyBounded(parameters, parametersChars, url, length)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    key = scheme;
    return ERROR_SUCCESS;
}

// key is set when the executable is still to be found by association.
DWORD ResolveParts(const wchar_t* url, wchar_t* executable, DWORD executableChars, wchar_t* parameters,
                   DWORD parametersChars, std::wstring& key)
{
    wchar_t scheme[kSchemeChars];
    wchar_t path[kUrlPathChars];
    wchar_t extra[kExtraInfoChars];
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = kSchemeChars;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = kUrlPathChars;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = kExtraInfoChars;
    if (!::InternetCrackUrlW(url, 0, kCrackEscape, &parts)) {
        return ::GetLastError();
    }
    if (parts.nScheme != INTERNET_SCHEME_FILE) {
        return ResolveOtherUrl(url, scheme, executable, executableChars, parameters, parametersChars, key);
    }
    // Some crackers leave the extra information on the end of a "file" path
    // as well; it belongs to the extra information only.
    const size_t pathLength = std::wcslen(path);
    const size_t extraLength = std::wcslen(extra);
    if (extraLength > 0 && pathLength >= extraLength && std::wcscmp(path + pathLength - extraLength, extra) == 0) {
        path[pathLength - extraLength] = L'\0';
    }
    return ResolveFileUrl(path, extra, executable, executableChars, parameters, parametersChars, key);
}

// A blank, a quote or a control character would end the argument that text
// is meant to be and start arguments of its own on the command line of the
// program that receives it (receiver, for the Error record). A well-formed URL
// carries them percent-encoded.
bool FitsOneArgument(const wchar_t* text, const wchar_t* receiver)
{
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        if (*p == L'"' || std::iswspace(*p) || std::iswcntrl(*p)) {
            QLOG_ERROR(L"ExecuteUrl - Refused to pass %s to %s: blanks, quotes and control characters must be "
                       L"percent-encoded",
                       text, receiver);
            return false;
        }
    }
    return true;
}

// Starts a program that passed the trust check by the name it was checked
// under; the caller holds it, writers and deleters denied, until this returns.
DWORD StartHeldProgram(const Tessel::TrustedFile& program, const wchar_t* parameters)
{
    return ShellResult(::ShellExecuteW(nullptr, L"open", program.path().c_str(), parameters, nullptr, kShowNormal));
}

DWORD ExecuteThroughUpdater(const wchar_t* url)
{
    if (!FitsOneArgument(url, L"the updater")) {
        return ERROR_INVALID_PARAMETER;
    }
    ZvUtilBinding utility;
    if (const DWORD loaded = utility.load(); loaded != ERROR_SUCCESS) {
        return loaded;
    }
    wchar_t server[MAX_PATH];
    if (!ModulePathFromClsid(kUiHostUpdaterClsid, server, MAX_PATH)) {
        return static_cast<DWORD>(E_FAIL);
    }
    const wchar_t* slash = std::wcsrchr(server, L'\\');
    if (slash == nullptr) {
        return static_cast<DWORD>(E_FAIL);
    }
    const std::wstring updater = std::wstring(server, static_cast<size_t>(slash + 1 - server)) + kUiHostUpdaterFile;
    // Writers stay out from the hash until the process has started.
    Tessel::TrustedFile updaterFile;
    if (const DWORD trusted = Tessel::ZvCheckModuleTrust(updater.c_str(), updaterFile); trusted != ERROR_SUCCESS) {
        return trusted;
    }
    const std::wstring parameters = std::wstring(L"/link:") + url;
    return StartHeldProgram(updaterFile, parameters.c_str());
}

// A web link through its scheme's association, as the link resolves; the
// shell itself when it does not resolve.
DWORD OpenWebLink(const wchar_t* url)
{
    if (!FitsOneArgument(url, L"the program of its scheme")) {
        return ERROR_INVALID_PARAMETER;
    }
    wchar_t executable[kExecutableChars];
    wchar_t parameters[kParameterChars];
    if (ResolveUrlCommand(url, executable, kExecutableChars, parameters, kParameterChars) != ERROR_SUCCESS) {
        return ShellResult(::ShellExecuteW(nullptr, L"Open", url, nullptr, nullptr, kShowNormal));
    }
    return ShellResult(::ShellExecuteW(nullptr, L"open", executable, parameters, nullptr, kShowNormal));
}

// A document through the "open" association of its type, and only when it has
// one (a shell may start a file of an unknown type as a program). A path link
// is handed to the shell by the name the file system gave it; a "file" link
// starts the associated program with the path and the link's query.
DWORD OpenDocument(const std::wstring& document, const FileTarget& target)
{
    const std::wstring extension = EffectiveExtension(document);
    wchar_t executable[kExecutableChars];
    if (extension.empty() || !OpenExecutable(extension.c_str(), executable, kExecutableChars)) {
        QLOG_ERROR(L"ExecuteUrl - Refused to open %s: no program is associated with its type", document.c_str());
        return ERROR_NO_ASSOCIATION;
    }
    if (!target.fromFileUrl) {
        return ShellResult(::ShellExecuteW(nullptr, L"open", document.c_str(), nullptr, nullptr, kShowNormal));
    }
    if (!FitsOneArgument(target.extra.c_str(), executable)) {
        return ERROR_INVALID_PARAMETER;
    }
    wchar_t parameters[kParameterChars];
    if (const DWORD built = DocumentParameters(extension.c_str(), document.c_str(), target.extra.c_str(), parameters,
                                               kParameterChars);
        built != ERROR_SUCCESS) {
        QLOG_ERROR(L"ExecuteUrl - Cannot pass %s%s to its program: %lu", document.c_str(), target.extra.c_str(), built);
        return built;
    }
    return ShellResult(::ShellExecuteW(nullptr, L"open", executable, parameters, nullptr, kShowNormal));
}

// A link that names a file: through the file gate, then started (a trusted
// program or script, with the parameters of a path link) or opened.
DWORD OpenFileLink(const wchar_t* url, LinkKind kind)
{
    FileTarget target;
    if (const DWORD parsed = FileTargetOfLink(url, kind, target); parsed != ERROR_SUCCESS) {
        return parsed;
    }
    GatedFile gated;
    if (const DWORD passed = PassFileGate(target, gated); passed != ERROR_SUCCESS) {
        return passed;
    }
    if (gated.kind == GatedFile::Kind::Program) {
        return StartHeldProgram(gated.program, target.parameters.empty() ? nullptr : target.parameters.c_str());
    }
    return OpenDocument(gated.document, target);
}

}  // namespace

DWORD OpenApp(const wchar_t* applicationLink, ZvCreateInstanceFunction create)
{
    KDR_OPERATION_SITE(site);
    return Tessel::internal::CallKdrHelper(site, __LINE__, kOpenApp, create, applicationLink);
}

DWORD ExecuteUrl(const wchar_t* url, const wchar_t* commandLine)
{
    if (url == nullptr || url[0] == L'\0') {
        return ERROR_INVALID_PARAMETER;
    }
    try {
        const wchar_t* processCommandLine = commandLine != nullptr ? commandLine : ::GetCommandLineW();
        if ((StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://")) &&
            (ContainsNoCase(processCommandLine, L"zvuicnt.exe") ||
             ContainsNoCase(processCommandLine, L"zvuihost.exe"))) {
            return ExecuteThroughUpdater(url);
        }
        const LinkKind kind = KindOfLink(url);
        return kind == LinkKind::Web ? OpenWebLink(url) : OpenFileLink(url, kind);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

DWORD ResolveUrlCommand(const wchar_t* url, wchar_t* executable, DWORD executableChars, wchar_t* parameters,
                        DWORD parametersChars)
{
    if (executable != nullptr && executableChars > 0) {
        executable[0] = L'\0';
    }
    if (parameters != nullptr && parametersChars > 0) {
        parameters[0] = L'\0';
    }
    if (url == nullptr || url[0] == L'\0' || executable == nullptr || executableChars == 0 ||
        parameters == nullptr || parametersChars == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (IsOverlongFileLink(url)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring key;
    DWORD result = ResolveParts(url, executable, executableChars, parameters, parametersChars, key);
    if (result == ERROR_SUCCESS && !key.empty() && !OpenExecutable(key.c_str(), executable, executableChars)) {
        result = ERROR_INVALID_PARAMETER;
    }
    if (result != ERROR_SUCCESS) {
        executable[0] = L'\0';
        parameters[0] = L'\0';
    }
    return result;
}

bool IsHtmlHandler(const wchar_t* extension)
{
    if (extension == nullptr) {
        return false;
    }
    if (::_wcsicmp(extension, L".html") == 0) {
        return true;
    }
    wchar_t program[MAX_PATH];
    wchar_t htmlProgram[MAX_PATH];
    return OpenExecutable(extension, program, MAX_PATH) && OpenExecutable(L".html", htmlProgram, MAX_PATH) &&
           ::_wcsicmp(program, htmlProgram) == 0;
}

DWORD BuildFileUrl(wchar_t* buffer, DWORD bufferChars, const wchar_t* path, const wchar_t* extra)
{
    if (buffer == nullptr || path == nullptr || extra == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const size_t pathLength = std::wcslen(path);
    const size_t extraLength = std::wcslen(extra);
    size_t spaces = 0;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        spaces += *p == L' ' ? 1 : 0;
    }
    if (bufferChars <= pathLength + extraLength + 2 * spaces + 8) {
        return ERROR_OUTOFMEMORY;  // 14
    }
    std::wstring url = L"file:///";
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        if (*p == L' ') {
            url += L"%20";
        } else {
            url += *p == L'\\' ? L'/' : *p;
        }
    }
    url += extra;
    std::wmemcpy(buffer, url.c_str(), url.size() + 1);
    return ERROR_SUCCESS;
}

bool ModulePathFromClsid(const wchar_t* clsid, wchar_t* buffer, DWORD bufferChars)
{
    if (buffer != nullptr && bufferChars >= 1) {
        buffer[0] = L'\0';
    }
    if (clsid == nullptr || clsid[0] == L'\0' || buffer == nullptr || bufferChars < 1) {
        return false;
    }
    const std::optional<ClassServer> server =
        RegisteredClassServer(ClassKeyName(clsid), true, true, {KEY_WOW64_64KEY, KEY_WOW64_32KEY}, bufferChars);
    if (!server || server->path.size() >= bufferChars) {
        return false;
    }
    std::wmemcpy(buffer, server->path.c_str(), server->path.size() + 1);
    return true;
}
