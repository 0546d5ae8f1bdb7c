#pragma once

#include <windows.h>

#include <initializer_list>
#include <optional>
#include <string>

// Where a COM class's server is registered for the whole machine. Per-user
// registrations (HKCU\Software\Classes) are never read: any user can write
// them, so they cannot name a file that the suite vouches for.

enum class ServerKind { InProcess, LocalServer };

struct ClassServer {
    ServerKind kind;
    std::wstring path;  // the server's file, as registered (expanded, without quotes or arguments)
};

// "{id}" from a class id given with or without its braces.
std::wstring ClassKeyName(const wchar_t* clsid);
std::wstring ClassKeyName(REFCLSID clsid);

// The server registered under HKLM\Software\Classes\CLSID\<classKey>:
// InprocServer32 (when inProcess), else LocalServer32 (when local), each
// looked up in the given registry views in turn. REG_EXPAND_SZ text is
// expanded; the result must fit maxChars characters, terminator included. An
// in-process server's surrounding quotes are removed; a local server's command
// line is cut to its program: the quoted part, or the text up to the first
// blank (the program the system starts for an unquoted command line).
// Nothing when no server is registered in those places, or its text is
// empty or too long.
std::optional<ClassServer> RegisteredClassServer(const std::wstring& classKey, bool inProcess, bool local,
                                                 std::initializer_list<REGSAM> views, size_t maxChars);

// Whether the current user has a registration of the class of their own
// (HKCU\Software\Classes\CLSID\<classKey>). COM prefers it to the machine's
// on systems that merge the two.
bool HasPerUserRegistration(const std::wstring& classKey);
