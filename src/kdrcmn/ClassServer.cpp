/*
 * Finds where a COM class's server is registered for the whole machine and reduces that entry to a
 * file path. RegisteredClassServer builds each HKLM key path and tries the given registry views in
 * order. For each view, ReadServerText fetches the default value unexpanded, growing its buffer as
 * needed, and expands REG_EXPAND_SZ text within a character cap. The text is then unquoted for an
 * in-process server or cut to its program for a local one. ClassKeyName puts class ids into the
 * braced form that the key paths use, and HasPerUserRegistration only tests whether the user's key
 * opens.
 */
#include "kdrcmn/ClassServer.h"

#include "wrappers/UniqueHandle.h"

#include <objbase.h>

#include <cwctype>
#include <vector>

namespace {

constexpr DWORD kFirstReadBytes = 520;
constexpr int kReadAttempts = 4;  // the value may grow between reads
constexpr const wchar_t* kMachineClasses = L"Software\\Classes\\CLSID\\";

REGSAM ViewFlag(REGSAM view)
{
    return view == KEY_WOW64_32KEY ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY;
}

// The default value of the key as stored (REG_SZ, or REG_EXPAND_SZ expanded
// within maxChars); nothing when absent, of another type, empty or too long.
std::optional<std::wstring> ReadServerText(const std::wstring& keyPath, REGSAM view, size_t maxChars)
{
    // Starts at 520 bytes (260 wide chars); on ERROR_MORE_DATA, size holds the bytes needed, and
    // the loop retries up to four times in all.
    std::vector<wchar_t> raw(kFirstReadBytes / sizeof(wchar_t));
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS status = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < kReadAttempts && status == ERROR_MORE_DATA; ++attempt) {
        size = static_cast<DWORD>(raw.size() * sizeof(wchar_t));
        status = ::RegGetValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), nullptr,
                                RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND | ViewFlag(view), &type,
                                raw.data(), &size);
        if (status == ERROR_MORE_DATA) {
            // One extra unit over the reported size: 1000 bytes become 501 wchar_t.
            raw.resize(size / sizeof(wchar_t) + 1);
        }
    }
    // A first unit of null means the value is empty, which counts as no server.
    if (status != ERROR_SUCCESS || raw[0] == L'\0') {
        return std::nullopt;
    }
    if (type != REG_EXPAND_SZ) {
        const std::wstring text(raw.data());
        // The strict bound leaves room for the terminator: with maxChars 260, at most 259
        // characters pass.
        return text.size() < maxChars ? std::optional<std::wstring>(text) : std::nullopt;
    }
    std::vector<wchar_t> expanded(maxChars);
    const DWORD needed = ::ExpandEnvironmentStringsW(raw.data(), expanded.data(), static_cast<DWORD>(maxChars));
    // The count returned includes the terminator; 0 means failure and anything above maxChars
    // means the expansion did not fit.
    if (needed == 0 || needed > maxChars) {
        return std::nullopt;
    }
    return std::wstring(expanded.data());
}

std::wstring WithoutSurroundingQuotes(std::wstring text)
{
    // Strips the quotes only when one quote pair encloses the text.
    if (text.size() > 2 && text.front() == L'"' && text.back() == L'"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

std::wstring ProgramOfCommandLine(const std::wstring& commandLine)
{
    // A quoted command line yields the text between the quotes, so "\"C:\\a b\\s.exe\" /x" gives
    // C:\a b\s.exe; without a closing quote it yields empty.
    if (!commandLine.empty() && commandLine.front() == L'"') {
        const size_t close = commandLine.find(L'"', 1);
        return close == std::wstring::npos ? std::wstring() : commandLine.substr(1, close - 1);
    }
    size_t end = 0;
    // An unquoted command line ends at the first blank, so "C:\\s.exe -Embedding" gives C:\s.exe.
    while (end < commandLine.size() && !std::iswspace(commandLine[end])) {
        ++end;
    }
    return commandLine.substr(0, end);
}

}  // namespace

std::wstring ClassKeyName(const wchar_t* clsid)
{
    // Adds each brace only where it is missing, so "abc" becomes "{abc}" and "{abc}" stays.
    std::wstring name = clsid[0] == L'{' ? L"" : L"{";
    name += clsid;
    if (name.back() != L'}') {
        name += L'}';
    }
    return name;
}

std::wstring ClassKeyName(REFCLSID clsid)
{
    // 40 wide chars hold the 38-character braced GUID and its terminator.
    wchar_t text[40] = {};
    ::StringFromGUID2(clsid, text, static_cast<int>(std::size(text)));
    return text;
}

std::optional<ClassServer> RegisteredClassServer(const std::wstring& classKey, bool inProcess, bool local,
                                                 std::initializer_list<REGSAM> views, size_t maxChars)
{
    struct Place {
        bool wanted;
        const wchar_t* subkey;
        ServerKind kind;
    };
    // InprocServer32 is tried before LocalServer32, and the first non-empty path from any view
    // wins.
    const Place places[] = {
        {inProcess, L"\\InprocServer32", ServerKind::InProcess},
        {local, L"\\LocalServer32", ServerKind::LocalServer},
    };
    for (const Place& place : places) {
        if (!place.wanted) {
            continue;
        }
        const std::wstring keyPath = kMachineClasses + classKey + place.subkey;
        for (REGSAM view : views) {
            const std::optional<std::wstring> text = ReadServerText(keyPath, view, maxChars);
            if (!text) {
                continue;
            }
            std::wstring path = place.kind == ServerKind::InProcess ? WithoutSurroundingQuotes(*text)
                                                                    : ProgramOfCommandLine(*text);
            // An empty result, such as an unclosed quote, moves on to the next view.
            if (!path.empty()) {
                return ClassServer{place.kind, std::move(path)};
            }
        }
    }
    return std::nullopt;
}

bool HasPerUserRegistration(const std::wstring& classKey)
{
    Tessel::UniqueKey key;
    // Only opens the key in the 64-bit view; no value is read.
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, (kMachineClasses + classKey).c_str(), 0,
                           KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) == ERROR_SUCCESS;
}
