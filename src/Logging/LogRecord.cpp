/*
 * Assembles one log record line from RecordFields. It starts with a fixed time and level head,
 * then adds the optional pieces chosen by option bits in the order of kPieces, then the text and a
 * line ending. Each piece is its own function returning a wide string that ends in "$", and Fitted
 * gives the module, file and function names fixed-width columns.
 */
#include "Logging/LogRecord.h"

#include "Logging/LogFormat.h"

#include <cwchar>
#include <new>

namespace ETWLogging {

namespace {

constexpr size_t kModuleWidth = 15;
constexpr size_t kSourceWidth = 20;
constexpr size_t kFunctionWidth = 40;

bool IsGiven(const wchar_t* text)
{
    return text != nullptr && text[0] != L'\0';
}

// The text cut to width characters and right-aligned in a field of width.
std::wstring Fitted(const wchar_t* text, size_t width)
{
    const size_t length = std::wcslen(text);
    if (length >= width) {
        // A long text keeps its first width characters. With width 40, a 25-character function
        // name gets 15 spaces on its left, and a 50-character one loses its last 10 characters.
        return std::wstring(text, width);
    }
    return std::wstring(width - length, L' ') + text;
}

std::wstring TimePiece(const SYSTEMTIME& time)
{
    // Converts the 24-hour clock to a 12-hour one: hour 0 shows 12 AM, 12 shows 12 PM, and 13
    // shows 01 PM.
    const WORD hour = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
    return Format(L"%02hu/%02hu/%hu %02hu:%02hu:%02hu %s$", time.wMonth, time.wDay, time.wYear, hour, time.wMinute,
                  time.wSecond, time.wHour < 12 ? L"AM" : L"PM");
}

std::wstring ModulePiece(const RecordFields& fields)
{
    return IsGiven(fields.module) ? L"[" + Fitted(fields.module, kModuleWidth) + L"]$" : std::wstring();
}

std::wstring ProcessThreadPiece(const RecordFields& fields)
{
    return Format(L"[PID:%5d TID:%5d]$", static_cast<int>(fields.processId), static_cast<int>(fields.threadId));
}

std::wstring SourcePiece(const RecordFields& fields)
{
    if (!IsGiven(fields.file)) {
        return std::wstring();
    }
    // Only a backslash counts as a separator, so a path written with forward slashes is shown
    // whole, cut to 20 characters.
    const wchar_t* slash = std::wcsrchr(fields.file, L'\\');
    const std::wstring name = Fitted(slash != nullptr ? slash + 1 : fields.file, kSourceWidth);
    return Format(L"[%s:%5d]$", name.c_str(), static_cast<int>(fields.line));
}

std::wstring FunctionPiece(const RecordFields& fields)
{
    return IsGiven(fields.function) ? L"[" + Fitted(fields.function, kFunctionWidth) + L"()]$" : std::wstring();
}

// The optional pieces in the order a line carries them.
const struct {
    DWORD option;
    std::wstring (*piece)(const RecordFields&);
} kPieces[] = {
    {kOptionModule, &ModulePiece},
    {kOptionProcessThread, &ProcessThreadPiece},
    {kOptionSource, &SourcePiece},
    {kOptionFunction, &FunctionPiece},
};

}  // namespace

DWORD BuildRecordLine(const RecordFields& fields, std::wstring& line)
{
    const wchar_t* levelName = LogLevelName(fields.level);
    if (levelName == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    try {
        std::wstring built = TimePiece(fields.time) + L" -- (" + levelName + L")$";
        for (const auto& piece : kPieces) {
            // A chosen piece that comes back empty still adds its leading space, since the space
            // is appended before the piece.
            if ((fields.options & piece.option) != 0) {
                built += L' ';
                built += piece.piece(fields);
            }
        }
        const wchar_t* text = fields.text != nullptr ? fields.text : L"";
        built += L' ';
        built += text;
        // built always holds at least the head and a space here, so back() has a character to
        // read. A text ending in a bare line feed keeps it and gets no "\r\n".
        if (built.back() != L'\n') {
            built += L"\r\n";
        }
        line = std::move(built);
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

}  // namespace ETWLogging
