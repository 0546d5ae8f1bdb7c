#pragma once

#include "Logging/CLoggingIf.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace QuillonTest {

struct LogRecord {
    DWORD level;
    std::wstring file;
    std::wstring function;
    DWORD line;
    std::wstring text;
};

// A logger that keeps every record it is given, at every level.
class CapturingLogger : public ETWLogging::CLoggingIf {
public:
    DWORD Initialize(const wchar_t*, HMODULE, const wchar_t*, ETWLogging::LoggingConfigListenerIf*) override
    {
        return 0;
    }
    DWORD RegisterProvider() override { return 0; }
    DWORD Uninitialize() override { return 0; }
    bool EnableLogging(bool) override { return true; }
    bool IsLoggingEnabled() override { return true; }
    void LogFormat(ETWLogging::LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                   const wchar_t* format, ...) override;
    DWORD Log(const wchar_t* file, const wchar_t* function, DWORD line, ETWLogging::LogLevel level,
              const wchar_t* text) override;
    BOOL IsLevelEnabled(ETWLogging::LogLevel) override { return TRUE; }
    void SetMaxEntries(DWORD) override {}
    DWORD GetMaxEntries() override { return 0; }
    void SetMaxSize(DWORD) override {}
    DWORD GetMaxSize() override { return 0; }
    void SetSeverity(ETWLogging::LogLevel) override {}
    ETWLogging::LogLevel GetSeverity() override { return 0; }

    std::vector<LogRecord> records() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// The logger that the test programs install as the process's logger.
CapturingLogger& capturedLog();

// Clears the captured records on construction; a test reads what its own
// calls logged.
class LogCapture {
public:
    LogCapture() { capturedLog().clear(); }
    std::vector<LogRecord> records() const { return capturedLog().records(); }
    // Texts of the records at level (0: every level), in order.
    std::vector<std::wstring> texts(DWORD level = 0) const;
    bool contains(DWORD level, const std::wstring& text) const;
};

// Installs a logger as the process's for one scope and puts the one before
// back; the logger stays the caller's.
class ScopedProcessLogger {
public:
    explicit ScopedProcessLogger(ETWLogging::CLoggingIf* logger);
    ScopedProcessLogger(const ScopedProcessLogger&) = delete;
    ScopedProcessLogger& operator=(const ScopedProcessLogger&) = delete;
    ~ScopedProcessLogger();

private:
    ETWLogging::CLoggingIf* previous_;
};

}  // namespace QuillonTest
