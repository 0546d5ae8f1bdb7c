/*
 * Formatting helpers over the C runtime's wide printf family. FormatV measures the text first and
 * then writes it into a string of exactly that size, and Format is its variadic front end.
 * FormatBoundedV writes into a caller's fixed buffer instead and leaves it terminated.
 */
#include "Logging/LogFormat.h"

#include <cwchar>
#include <stdio.h>

namespace ETWLogging {

// MinGW's C99 stdio gives %s the narrow meaning in wide formats; the runtime's
// own _vsnwprintf/_vscwprintf keep the Windows meaning that our formats use.

std::wstring FormatV(const wchar_t* format, va_list args)
{
    if (format == nullptr) {
        return std::wstring();
    }
    // The list is copied for each pass because one walk of the arguments uses up a va_list.
    va_list counting;
    va_copy(counting, args);
    const int length = _vscwprintf(format, counting);
    va_end(counting);
    if (length < 0) {
        return std::wstring(format);
    }
    // The count excludes the terminator, so one more character gives _vsnwprintf room for it; the
    // resize then drops it again.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    va_list writing;
    va_copy(writing, args);
    const int written = _vsnwprintf(&text[0], text.size(), format, writing);
    va_end(writing);
    text.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return text;
}

std::wstring Format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = FormatV(format, args);
    va_end(args);
    return text;
}

void FormatBoundedV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) noexcept
{
    if (buffer == nullptr || capacity == 0) {
        return;
    }
    buffer[0] = L'\0';
    if (format == nullptr) {
        return;
    }
    // Passing capacity - 1 keeps the last slot for the terminator. On truncation the call returns
    // a negative count and leaves the text unterminated, so it is ended by hand: capacity 8 and
    // ten characters of output keep "abcdefg".
    const int written = _vsnwprintf(buffer, capacity - 1, format, args);
    if (written < 0) {
        buffer[capacity - 1] = L'\0';
    } else {
        buffer[written] = L'\0';
    }
}

}  // namespace ETWLogging
