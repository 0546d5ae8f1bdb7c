#pragma once

#include "Logging/CLoggingIf.h"
#include "Logging/LogEnvironment.h"
#include "Logging/LogFile.h"
#include "Logging/LogPaths.h"
#include "Logging/LogSettings.h"
#include "registry/ShlObjAPI.h"
#include "wrappers/MutexWait.h"
#include "wrappers/UniqueHandle.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace ETWLogging {

// Results of the file logger besides the system's codes.
constexpr DWORD kErrorAlreadyInitialized = 20001;
constexpr DWORD kErrorNotInitialized = 20002;

// How long the logger waits for its mutex; a record is written all the same
// when the wait runs out.
constexpr DWORD kLogMutexWaitMs = 7000;
// A severity that no level reaches: the logger of an unusable folder.
constexpr DWORD kSeveritySilenced = 10000;

// The file logger: one UTF-16 line per record, appended to rotating files in
// the program-data folder (LogPaths.h, LogFile.h), configured by log.ini
// (LogSettings.h). Every process of the same executable writes into the same
// files; a named mutex makes one record, or one rotation, at a time. A file is
// open only while a record is written.
//
// Settings (severity, options, sizes, enabled) are read and written without
// the mutex; everything that touches the files or the paths holds it.
class CLogging : public CLoggingIf {
public:
    // Null arguments take the system's own known-folder lookup and clock.
    explicit CLogging(std::shared_ptr<Basalt::ShlObjAPI> shell = nullptr,
                      std::shared_ptr<LogEnvironment> environment = nullptr);
    CLogging(const CLogging&) = delete;
    CLogging& operator=(const CLogging&) = delete;
    ~CLogging() override;

    // Derives the paths and reads log.ini; the listener is not used. 87 for an
    // application or component name that is empty or not a plain name, 14
    // when out of memory, 20001 when initialised already (the first set-up
    // stays), else the code of the step that failed (which leaves the logger
    // uninitialised).
    DWORD Initialize(const wchar_t* applicationName, HMODULE module, const wchar_t* componentName,
                     LoggingConfigListenerIf* listener) override;
    DWORD RegisterProvider() override { return 0; }
    // Back to defaults; 20002 when not initialised.
    DWORD Uninitialize() override;
    bool EnableLogging(bool enable) override;
    bool IsLoggingEnabled() override;
    // Formats (cut at 4159 characters) and writes when the logger is enabled
    // and the level passes.
    void LogFormat(LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* format,
                   ...) override;
    // Writes one record whatever the severity. 87 for an empty text, a level
    // outside 1..6, an uninitialised logger or an unusable folder; 14 when out
    // of memory; else the code of opening or writing the file (0: written).
    DWORD Log(const wchar_t* file, const wchar_t* function, DWORD line, LogLevel level, const wchar_t* text) override;
    BOOL IsLevelEnabled(LogLevel level) override;
    // Clamped to 2..100.
    void SetMaxEntries(DWORD count) override;
    DWORD GetMaxEntries() override;
    // Clamped to 0x40000..0xA00000 bytes.
    void SetMaxSize(DWORD bytes) override;
    DWORD GetMaxSize() override;
    // 0 becomes 1, anything above 6 becomes 6.
    void SetSeverity(LogLevel level) override;
    LogLevel GetSeverity() override;
    LONG AddRef() override;
    // Deletes the logger when the count drops to zero.
    LONG Release() override;

    // Copies the program-data folder into buffer (capacity characters,
    // terminator included). 87 for a null buffer or when the folder is not
    // available, 122 when it does not fit, else 0.
    virtual DWORD GetDataFolder(wchar_t* buffer, size_t capacity);

    // Paths as Initialize derived them; empty when not initialised.
    const LogPaths& Paths() const noexcept { return paths_; }

private:
    enum class FolderState { Untested, Usable, Unusable };

    DWORD InitializeLocked(const wchar_t* applicationName, HMODULE module, const wchar_t* componentName,
                           Tessel::MutexWait& lock);
    void Reset();
    void ApplySettings(const LogSettings& settings);
    bool FolderUsable();
    DWORD WriteRecord(const wchar_t* file, const wchar_t* function, DWORD line, LogLevel level,
                      const wchar_t* text);

    std::shared_ptr<Basalt::ShlObjAPI> shell_;
    std::shared_ptr<LogEnvironment> environment_;

    bool initialized_ = false;
    // The executable's file name without extension; names the files and the mutex.
    std::wstring processName_;
    // Shown in records: the file name of the module given to Initialize, or
    // of the executable.
    std::wstring moduleFileName_;
    DWORD processId_ = 0;
    LogPaths paths_;
    LogFileRotation rotation_;
    std::atomic<LONG> references_{0};
    Tessel::UniqueKernelHandle mutex_;
    std::atomic<DWORD> maxSize_{kDefaultMaxSize};
    std::atomic<DWORD> maxEntries_{kDefaultMaxEntries};
    std::atomic<DWORD> severity_{kDefaultSeverity};
    std::atomic<DWORD> options_{kDefaultOptions};
    std::atomic<DWORD> enabled_{1};
    std::atomic<FolderState> folder_{FolderState::Untested};
};

}  // namespace ETWLogging
