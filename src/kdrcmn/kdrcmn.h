#pragma once

// The product UI operations behind Tessel::KDRCommonAPI, as free functions of
// the suite's helper layer. Results: 0 on success, else a Win32 code or an
// HRESULT. The calling thread must already belong to a COM apartment.

#include "kdrcmn/ZvCreateInstance.h"

#include <windows.h>

// Identifiers of the product's UI helper component.
// {DF659FF1-A244-4D36-9F84-75BB2D03EB2E}
constexpr CLSID CLSID_ZvKdrHelper = {0xDF659FF1, 0xA244, 0x4D36, {0x9F, 0x84, 0x75, 0xBB, 0x2D, 0x03, 0xEB, 0x2E}};
// {771D0F66-DDC6-4E59-9D45-DB8B038FD7DB}
constexpr IID IID_IZvKdrHelper = {0x771D0F66, 0xDDC6, 0x4E59, {0x9D, 0x45, 0xDB, 0x8B, 0x03, 0x8F, 0xD7, 0xDB}};
// In-process server, in-process handler, local server, remote server.
constexpr DWORD kKdrHelperClassContext = 23;

// Class whose registered server folder holds the UI host's updater.
constexpr const wchar_t* kUiHostUpdaterClsid = L"{E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269}";
constexpr const wchar_t* kUiHostUpdaterFile = L"ZvUpdate.exe";

// The four calls on the UI helper. Each creates its own helper through create
// (ZvCreateInstance2 unless a test hands in a substitute) and releases it
// before returning. 87 when the first argument is null; the HRESULT of a
// failing creation, query, GetIDsOfNames or Invoke; 574 when building the
// arguments or calling raises an exception. A null optional string reaches
// the helper as an empty BSTR.
DWORD OpenInternal(const wchar_t* pageId, ZvCreateInstanceFunction create = &ZvCreateInstance2);
DWORD OpenUrl(const wchar_t* url, DWORD destination, DWORD webOverlay, const wchar_t* parameters,
              ZvCreateInstanceFunction create = &ZvCreateInstance2);
DWORD OpenUrlInContainer(const wchar_t* url, const wchar_t* parameters,
                         ZvCreateInstanceFunction create = &ZvCreateInstance2);
DWORD OpenApp(const wchar_t* applicationLink, ZvCreateInstanceFunction create = &ZvCreateInstance2);

// Opens a URL through the UI host's updater (http/https inside a UI host
// process), the shell or the file gate (FileGate.h). A web link (a scheme of
// two or more characters other than "file") opens through its scheme's
// association as ResolveUrlCommand resolves it. A "file" link or a path is a
// file: a program or script starts only once it has passed the trust check,
// from the checked file, with the parameters a path link carries after
// ".exe"; any other file opens through the "open" association of its type.
// Results: 87 for a null or empty URL, an overlong "file" link, a relative
// path, or a link (or a "file" link's query) holding a blank, a double quote
// or a control character, which would add arguments to its program's command
// line; on the updater's branch 126 when the utility library cannot be bound,
// E_FAIL when the updater is not registered and the trust result when it is
// not trusted; the file gate's refusals (the trust result for a program or
// script); 1155 for a document whose type has no program; a shell result of
// 32 or less as it is (so 0, out of resources, reads as success). Every
// refusal writes an Error record. commandLine stands for the process's
// command line when not null.
DWORD ExecuteUrl(const wchar_t* url, const wchar_t* commandLine = nullptr);

// Splits a URL into the program that opens it and that program's parameters.
// Sizes are in characters, terminator included; both outputs are cleared
// first. 87 for a null or empty URL, null outputs, a "file" URL whose path
// is longer than a path can be (refused before any parser sees it), a "file"
// URL without an extension or a key without an "open" association; 14 when a
// "file" path and its extra information do not fit the parameters; 122 when
// another output does not fit; the error of InternetCrackUrlW.
DWORD ResolveUrlCommand(const wchar_t* url, wchar_t* executable, DWORD executableChars, wchar_t* parameters,
                        DWORD parametersChars);

// True when the extension (".htm") opens with the same program as ".html".
bool IsHtmlHandler(const wchar_t* extension);

// "file:///" + path with blanks as "%20" and backslashes as "/" + extra. 14
// when it does not fit (size in characters, terminator included); 87 for null
// arguments.
DWORD BuildFileUrl(wchar_t* buffer, DWORD bufferChars, const wchar_t* path, const wchar_t* extra);

// The server file of a class as registered for the machine
// (HKLM\Software\Classes, 64-bit view, else 32-bit view; per-user
// registrations are not read): InprocServer32, else LocalServer32, braces
// optional around the id, REG_EXPAND_SZ expanded, an in-process server's
// surrounding quotes removed, a local server's command line cut to its
// program. True when a non-empty path was found; the buffer (size in
// characters) is emptied first and stays empty when the registered text does
// not fit.
bool ModulePathFromClsid(const wchar_t* clsid, wchar_t* buffer, DWORD bufferChars);

// Records the launch point as the query parameter "LaunchPoint". 1 when the
// value was written, 0 otherwise (always 0 for a launch point of 0).
// createNoAuth creates the privileged helper (ZvCreateInstanceNoAuth unless a
// test hands in a substitute).
int SetLaunchPoint(int launchPoint, ZvCreateInstanceFunction createNoAuth = &ZvCreateInstanceNoAuth);
