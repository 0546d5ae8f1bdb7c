/*
 * Writes the tool's lines to standard output and standard error and builds its error reports.
 * WriteLine writes UTF-16 straight to a console and UTF-8 to anything else, so redirected output
 * is a plain byte stream. UsageError and Failure both print through PrintErrorLine and hand back
 * the exit code, Failure adding SystemMessage's text for the code.
 */
#include "Console.h"

#include "wrappers/SecurityOwners.h"
#include "wrappers/TextConversion.h"

namespace QuillonConfig {

namespace {

void WriteLine(DWORD stream, const std::wstring& line)
{
    const HANDLE handle = ::GetStdHandle(stream);
    // A process without that stream gets nothing written and no error.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::wstring text = line + L"\r\n";
    DWORD mode = 0;
    DWORD written = 0;
    // GetConsoleMode succeeds only on a console handle; files and pipes fall through to the UTF-8
    // path.
    if (::GetConsoleMode(handle, &mode)) {
        ::WriteConsoleW(handle, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    std::string utf8;
    if (Tessel::WideToNarrow(CP_UTF8, text, utf8) != 0) {
        // Text that is not well-formed UTF-16 (a name read from the
        // registry, say) still gets a line, with its bad characters replaced.
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                                nullptr, nullptr);
        // A failed size query gives 0 bytes, so the write below is empty rather than the resize
        // going negative.
        utf8.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                              nullptr);
    }
    ::WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

}  // namespace

void PrintLine(const std::wstring& line)
{
    WriteLine(STD_OUTPUT_HANDLE, line);
}

void PrintErrorLine(const std::wstring& line)
{
    WriteLine(STD_ERROR_HANDLE, L"quillon-config: " + line);
}

int UsageError(const std::wstring& what)
{
    PrintErrorLine(what + L" (quillon-config --help lists the commands)");
    return kUsageError;
}

int Failure(const std::wstring& what, DWORD code)
{
    PrintErrorLine(what + L": " + SystemMessage(code) + L" (" + std::to_wstring(code) + L")");
    // The system code itself becomes the exit code, e.g. 5 when access was denied.
    return static_cast<int>(code);
}

std::wstring SystemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer;
    // MAX_WIDTH_MASK keeps the message on one line.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                          nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Owns the system-allocated buffer so it is released on return, whether or not a message was
    // found.
    const Tessel::UniqueLocalMemory owner(buffer);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : L"error " + std::to_wstring(code);
    // Trims the trailing spaces and line ends the message text can still carry.
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n')) {
        text.pop_back();
    }
    return text;
}

}  // namespace QuillonConfig
