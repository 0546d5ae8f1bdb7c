/*
 * Keeps every log call in a mutex-guarded vector so that tests can read back what was logged.
 * LogFormat formats its arguments into a fixed buffer and passes the text on to Log, which stores
 * a record with null strings turned into empty ones. records returns a copy taken under the lock,
 * LogCapture filters those copies by level and text, and ScopedProcessLogger swaps the process
 * logger and later restores the one it replaced.
 */
#include "support/CapturingLogger.h"

#include "Logging/CLogInstance.h"
#include "Logging/LogFormat.h"

#include <algorithm>
#include <cstdarg>

namespace QuillonTest {

void CapturingLogger::LogFormat(ETWLogging::LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                                const wchar_t* format, ...)
{
    wchar_t buffer[kLevelBufferChars];
    va_list args;
    va_start(args, format);
    // The formatted output is bounded by the buffer's kLevelBufferChars.
    ETWLogging::FormatBoundedV(buffer, kLevelBufferChars, format, args);
    va_end(args);
    Log(file, function, line, level, buffer);
}

DWORD CapturingLogger::Log(const wchar_t* file, const wchar_t* function, DWORD line, ETWLogging::LogLevel level,
                           const wchar_t* text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A null file, function or text is stored as an empty string; Log returns 0 for every call.
    records_.push_back({level, file ? file : L"", function ? function : L"", line, text ? text : L""});
    return 0;
}

std::vector<LogRecord> CapturingLogger::records() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so callers can read it while other threads keep logging.
    return records_;
}

void CapturingLogger::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

std::vector<std::wstring> LogCapture::texts(DWORD level) const
{
    std::vector<std::wstring> result;
    for (const LogRecord& record : records()) {
        if (level == 0 || record.level == level) {
            result.push_back(record.text);
        }
    }
    return result;
}

bool LogCapture::contains(DWORD level, const std::wstring& text) const
{
    const auto all = texts(level);
    // Needs an exact match of the whole text, not a substring.
    return std::find(all.begin(), all.end(), text) != all.end();
}

// ReplaceLogger installs logger and returns the one it replaced, which the destructor puts back.
ScopedProcessLogger::ScopedProcessLogger(ETWLogging::CLoggingIf* logger) : previous_(ETWLogging::ReplaceLogger(logger))
{
}

ScopedProcessLogger::~ScopedProcessLogger()
{
    (void)ETWLogging::ReplaceLogger(previous_);
}

}  // namespace QuillonTest
