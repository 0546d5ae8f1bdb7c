#pragma once

#include <windows.h>

#include <string>

// What a link handed to ExecuteUrl names: a web link, opened through its
// scheme's association, or a file, which must pass the file gate first.

// The longest path a "file" link may carry, in characters: a path holds no
// more before its terminator, and URL parsers with buffers of MAX_PATH
// return a wrong path for a longer one or overflow the buffer.
constexpr size_t kMaxFileLinkPathChars = MAX_PATH - 1;

enum class LinkKind {
    Web,      // a scheme of two or more characters other than "file"
    FileUrl,  // "file:" in any case, with any number of slashes
    Path,     // everything else: drive, UNC, device and relative paths
};

// Decided on the text's form only: no file is opened.
LinkKind KindOfLink(const wchar_t* link);

// True for a text beginning with "file:" (in any case) whose part after the
// scheme and the slashes that follow it is longer than kMaxFileLinkPathChars.
// Looks at the characters only, so that no URL parser sees such a text.
bool IsOverlongFileLink(const wchar_t* link);

struct FileTarget {
    std::wstring path;        // as the link names it; nothing has been opened yet
    std::wstring parameters;  // a path link's text after ".exe" and one separator
    std::wstring extra;       // a "file" link's query and fragment ("?..." or "#...")
    bool fromFileUrl = false;
};

// The file a "file" link or a path link names. A "file" link loses its query
// and fragment to extra and is turned into a path by the system
// (PathCreateFromUrlW: percent escapes decoded, "C|" and "localhost" read,
// a host made a UNC path); a path link that holds ".exe" followed by more
// text is split there, as a URL of another scheme is. 0, or 87 for an
// overlong "file" link or one the system cannot turn into a path, with an
// Error record. target is written only on success.
DWORD FileTargetOfLink(const wchar_t* link, LinkKind kind, FileTarget& target);
