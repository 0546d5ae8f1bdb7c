/*
 * The file logger's set-up and record path. Initialize derives the process and module names, the
 * data folder and the log paths under the per-process named mutex, then reads and applies the
 * settings; Uninitialize and the destructor reset everything to defaults. Log refuses re-entry on
 * the same thread, checks state and folder under the mutex, and WriteRecord builds the line, lets
 * the rotation open the current file and appends to it, echoing to the debugger when the option is
 * set. The setters clamp into fixed ranges and store atomics without the mutex. The folder is
 * probed once per initialisation, and an unusable one silences the logger.
 */
#include "Logging/CLogging.h"

#include "Logging/LogFile.h"
#include "Logging/LogRecord.h"
#include "wrappers/ModulePath.h"

#include <shlobj.h>

#include <algorithm>
#include <new>

namespace ETWLogging {

namespace {

// Set while this thread writes a record. A record that the logger's own work
// produces (a configuration file that cannot be read reports it) would come
// back into the logger on the same thread; it is dropped instead.
thread_local bool t_writingRecord = false;

// Only the outermost scope on a thread clears the flag on exit. A nested scope finds it set,
// reports entered() false and leaves it set, so the outer write stays guarded until it ends.
class RecordScope {
public:
    RecordScope() noexcept : entered_(!t_writingRecord) { t_writingRecord = true; }
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;
    ~RecordScope()
    {
        if (entered_) {
            t_writingRecord = false;
        }
    }
    bool entered() const noexcept { return entered_; }

private:
    bool entered_;
};

// A null name counts as not given and passes; only a non-null empty string is refused. For
// example, nullptr gives false, L"" gives true and L"app" gives false.
bool GivenButEmpty(const wchar_t* text)
{
    return text != nullptr && text[0] == L'\0';
}

}  // namespace

// A null shell or environment is replaced by a newly made default; a given one is moved in and
// stays shared with the caller.
CLogging::CLogging(std::shared_ptr<Basalt::ShlObjAPI> shell, std::shared_ptr<LogEnvironment> environment)
    : shell_(shell ? std::move(shell) : std::make_shared<Basalt::ShlObjAPI>()),
      environment_(environment ? std::move(environment) : std::make_shared<LogEnvironment>())
{
}

CLogging::~CLogging()
{
    // Waits for the mutex, at most kLogMutexWaitMs, so that no record written by another thread is
    // halfway through while the state is cleared.
    Tessel::MutexWait lock(mutex_.get(), kLogMutexWaitMs);
    if (initialized_) {
        Reset();
    }
}

// result starts as ERROR_OUTOFMEMORY, so a bad_alloc thrown inside InitializeLocked returns 14.
// Any failure ends in Reset, so a half-built set-up never stays behind.
DWORD CLogging::Initialize(const wchar_t* applicationName, HMODULE module, const wchar_t* componentName,
                           LoggingConfigListenerIf*)
{
    // On the first call mutex_ is still null, so this lock has nothing to wait for;
    // InitializeLocked acquires it once the mutex exists.
    Tessel::MutexWait lock(mutex_.get(), kLogMutexWaitMs);
    if (initialized_) {
        return kErrorAlreadyInitialized;
    }
    DWORD result = ERROR_OUTOFMEMORY;
    try {
        result = InitializeLocked(applicationName, module, componentName, lock);
    } catch (const std::bad_alloc&) {
    }
    if (result != ERROR_SUCCESS) {
        Reset();
    }
    return result;
}

DWORD CLogging::InitializeLocked(const wchar_t* applicationName, HMODULE module, const wchar_t* componentName,
                                 Tessel::MutexWait& lock)
{
    // Cleared first, so an early return never leaves a stale true from an earlier set-up.
    initialized_ = false;
    if (GivenButEmpty(applicationName) || GivenButEmpty(componentName)) {
        return ERROR_INVALID_PARAMETER;
    }
    // A null module gives the executable's own path. When it is empty, the last error is returned,
    // and ERROR_INVALID_FUNCTION when none was recorded, so a failure never returns 0.
    const std::wstring executable = Tessel::ModuleFilePath(nullptr);
    if (executable.empty()) {
        const DWORD error = ::GetLastError();
        return error != ERROR_SUCCESS ? error : ERROR_INVALID_FUNCTION;
    }
    processName_ = ProcessNameOf(executable);
    if (processName_.empty()) {
        return ERROR_OUTOFMEMORY;
    }
    // The name is the process's, which does not change: a mutex made by an
    // earlier attempt is the same one.
    if (!mutex_) {
        // The name comes from the process name, so every process of the same executable opens the
        // same kernel mutex; CreateMutexW opens an existing one by that name.
        mutex_.reset(::CreateMutexW(nullptr, FALSE, LogMutexName(processName_).c_str()));
        if (!mutex_) {
            return ::GetLastError();
        }
    }
    // The first set-up had no mutex to wait for; the configuration files are
    // read and repaired by one process at a time.
    lock.acquire(mutex_.get(), kLogMutexWaitMs);

    // Falls back to the executable's file name. A module whose path cannot be found keeps that
    // fallback and is not an error.
    moduleFileName_ = Tessel::PathFileName(executable);
    if (module != nullptr) {
        if (const std::wstring modulePath = Tessel::ModuleFilePath(module); !modulePath.empty()) {
            moduleFileName_ = Tessel::PathFileName(modulePath);
        }
    }
    wchar_t dataFolder[MAX_PATH];
    // GetDataFolder returns 122 when the folder does not fit in MAX_PATH characters.
    if (const DWORD result = GetDataFolder(dataFolder, MAX_PATH); result != ERROR_SUCCESS) {
        return result;
    }
    if (const DWORD result = DeriveLogPaths(dataFolder, applicationName, processName_, componentName, paths_);
        result != ERROR_SUCCESS) {
        return result;
    }
    LogSettings settings;
    // The outcome is not checked: whatever settings holds afterwards is applied.
    ReadLogSettings(paths_, settings);
    ApplySettings(settings);
    processId_ = environment_->ProcessId();
    // Set last, only after every step has succeeded.
    initialized_ = true;
    return ERROR_SUCCESS;
}

void CLogging::ApplySettings(const LogSettings& settings)
{
    // Normalised to 0 or 1 because IsLoggingEnabled compares with exactly 1.
    enabled_ = settings.enabled ? 1 : 0;
    // Goes through the setters, so values from the file are clamped like any others; severity is
    // not.
    SetMaxSize(settings.maxSize);
    SetMaxEntries(settings.maxEntries);
    // Stored as given: 0 lets every level pass.
    severity_ = settings.severity;
    options_ = settings.options;
}

void CLogging::Reset()
{
    // The mutex handle is kept, and a later Initialize reuses it. folder_ goes back to Untested,
    // so the next record probes the folder again.
    paths_ = LogPaths();
    processName_.clear();
    moduleFileName_.clear();
    processId_ = 0;
    ApplySettings(LogSettings());
    folder_ = FolderState::Untested;
    rotation_.Forget();
    initialized_ = false;
}

DWORD CLogging::Uninitialize()
{
    Tessel::MutexWait lock(mutex_.get(), kLogMutexWaitMs);
    if (!initialized_) {
        return kErrorNotInitialized;
    }
    Reset();
    return ERROR_SUCCESS;
}

bool CLogging::EnableLogging(bool enable)
{
    // Takes no mutex, and returns the requested state rather than the previous one.
    enabled_ = enable ? 1 : 0;
    return enable;
}

bool CLogging::IsLoggingEnabled()
{
    return enabled_ == 1;
}

void CLogging::LogFormat(LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                         const wchar_t* format, ...)
{
    // Filtering comes before formatting, so a dropped call costs no formatting; Log itself checks
    // neither enabled nor level.
    if (!IsLoggingEnabled() || !IsLevelEnabled(level)) {
        return;
    }
    va_list args;
    va_start(args, format);
    LogLevelV(level, file, function, line, format, args);
    va_end(args);
}

DWORD CLogging::Log(const wchar_t* file, const wchar_t* function, DWORD line, LogLevel level, const wchar_t* text)
{
    // A record that comes back on the same thread returns 87 at once, before any wait for the
    // mutex.
    RecordScope scope;
    if (!scope.entered()) {
        return ERROR_INVALID_PARAMETER;
    }
    // Past the wait the record is written all the same.
    Tessel::MutexWait lock(mutex_.get(), kLogMutexWaitMs);
    // FolderUsable runs under the lock, so only one writer creates and probes the folder.
    if (!initialized_ || !FolderUsable() || text == nullptr || text[0] == L'\0') {
        return ERROR_INVALID_PARAMETER;
    }
    try {
        return WriteRecord(file, function, line, level, text);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

DWORD CLogging::WriteRecord(const wchar_t* file, const wchar_t* function, DWORD line, LogLevel level,
                            const wchar_t* text)
{
    RecordFields fields{};
    environment_->LocalTime(fields.time);
    fields.level = level;
    fields.module = moduleFileName_.c_str();
    fields.processId = processId_;
    fields.threadId = environment_->ThreadId();
    fields.file = file;
    fields.line = line;
    fields.function = function;
    fields.text = text;
    fields.options = options_;
    // The line is built first: a record that cannot be written opens no
    // file and moves to no other.
    std::wstring record;
    if (const DWORD built = BuildRecordLine(fields, record); built != ERROR_SUCCESS) {
        return built;
    }
    Tessel::UniqueFile logFile;
    if (const DWORD opened = rotation_.OpenForRecord(paths_, maxEntries_, maxSize_, logFile);
        opened != ERROR_SUCCESS) {
        return opened;
    }
    // The debug echo happens even when the append failed; the append's result is what is returned.
    const DWORD written = AppendRecordLine(logFile.get(), record);
    if ((fields.options & kOptionDebugOutput) != 0) {
        environment_->DebugOutput(record.c_str());
    }
    return written;
}

bool CLogging::FolderUsable()
{
    // The probe result is cached in folder_, so only the first record after initialisation touches
    // the file system.
    switch (folder_.load()) {
    case FolderState::Usable:
        return true;
    case FolderState::Unusable:
        return false;
    case FolderState::Untested:
        break;
    }
    // Creates every missing parent; an existing folder is fine, anything else
    // at that path is not.
    ::SHCreateDirectoryExW(nullptr, paths_.folder.c_str(), nullptr);
    const DWORD attributes = ::GetFileAttributesW(paths_.folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        folder_ = FolderState::Usable;
        return true;
    }
    // Silenced for the rest of the logger's life: no level passes any more.
    enabled_ = 0;
    severity_ = kSeveritySilenced;
    folder_ = FolderState::Unusable;
    return false;
}

BOOL CLogging::IsLevelEnabled(LogLevel level)
{
    // The comparison is numeric. With severity_ 3, levels 3 to 6 pass and 1 and 2 do not;
    // kSeveritySilenced (10000) blocks every level.
    return level >= severity_.load(std::memory_order_relaxed) ? TRUE : FALSE;
}

void CLogging::SetMaxEntries(DWORD count)
{
    maxEntries_ = std::clamp(count, kFewestEntries, kMostEntries);
}

DWORD CLogging::GetMaxEntries()
{
    return maxEntries_;
}

void CLogging::SetMaxSize(DWORD bytes)
{
    maxSize_ = std::clamp(bytes, kSmallestMaxSize, kLargestMaxSize);
}

DWORD CLogging::GetMaxSize()
{
    return maxSize_;
}

void CLogging::SetSeverity(LogLevel level)
{
    severity_ = std::clamp<LogLevel>(level, kLevelNormal, kLevelInformationAlt);
}

LogLevel CLogging::GetSeverity()
{
    return severity_;
}

LONG CLogging::AddRef()
{
    return ++references_;
}

LONG CLogging::Release()
{
    // Only the decrement that reaches exactly 0 deletes. The returned count comes from the
    // decrement, not from the object, which may already be gone.
    const LONG count = --references_;
    if (count == 0) {
        delete this;
    }
    return count;
}

DWORD CLogging::GetDataFolder(wchar_t* buffer, size_t capacity)
{
    // Virtual, so a derived logger can supply its own folder instead of the shell lookup.
    return GetProgramDataFolder(*shell_, buffer, capacity);
}

}  // namespace ETWLogging
