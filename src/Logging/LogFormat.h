#pragma once

#include <cstdarg>
#include <string>

namespace ETWLogging {

// Formats with the Windows rule (%s wide, %hs narrow) into a string that grows
// as needed. A format the runtime rejects yields the format text itself.
std::wstring FormatV(const wchar_t* format, va_list args);
std::wstring Format(const wchar_t* format, ...);

// Formats into buffer (capacity characters, terminator included); on overflow
// or a formatting error the text is cut at capacity - 1 characters.
void FormatBoundedV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) noexcept;

}  // namespace ETWLogging
