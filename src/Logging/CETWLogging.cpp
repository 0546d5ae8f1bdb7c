/*
 * Implements the event-tracing logger's life cycle. InitializeEx loads the tracing properties,
 * builds the names and installs a listener, and RegisterProvider registers once with this object
 * as the callback context. OnControl stores the enabling session and passes its level through the
 * listener. LogEx then turns each record that passes the filter into a serialized event for that
 * session. The enable state, severity and session are atomics read without a lock, while
 * registration state changes under lock_.
 */
#include "Logging/CETWLogging.h"

#include "Logging/CETWConfigurationListener.h"
#include "Logging/ETWIdentities.h"
#include "Logging/LogCall.h"
#include "Logging/LogFormat.h"
#include "Logging/ModuleVersionInfo.h"
#include "wrappers/ModulePath.h"

#include <cstdarg>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <vector>

namespace ETWLogging {

namespace {

// ERROR_UNHANDLED_EXCEPTION: MinGW's headers lack the name.
constexpr ULONG kErrorUnhandledException = 574;

bool GivenButEmpty(const wchar_t* text)
{
    return text != nullptr && text[0] == L'\0';
}

bool IsSessionHandle(TRACEHANDLE session)
{
    // Both 0 and the invalid-handle value mean no session was found.
    return session != 0 && session != kInvalidTraceHandle;
}

// The control callback handed to event tracing; context is the logger.
ULONG WINAPI ControlCallback(WMIDPREQUESTCODE requestCode, void* context, ULONG*, void* buffer)
{
    // The context is the logger registered in RegisterProvider. Exceptions are turned into an
    // error code so that none crosses into the tracing system.
    if (context == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    try {
        return static_cast<CETWLogging*>(context)->OnControl(requestCode, buffer);
    } catch (...) {
        return kErrorUnhandledException;
    }
}

}  // namespace

// Tests can inject a TraceAPI; without one, a default object is made.
CETWLogging::CETWLogging(std::shared_ptr<TraceAPI> trace)
    : trace_(trace ? std::move(trace) : std::make_shared<TraceAPI>())
{
}

CETWLogging::~CETWLogging()
{
    // Uninitialize runs first so logging is disabled before unregistering. The second unregister
    // returns at once when nothing is still registered.
    Uninitialize();
    UnregisterProvider();
    listener_.reset();
}

DWORD CETWLogging::Initialize(const wchar_t* applicationName, HMODULE module, const wchar_t* componentName,
                              LoggingConfigListenerIf* listener)
{
    return InitializeEx(0, applicationName, module, componentName, listener);
}

DWORD CETWLogging::RegisterProvider()
{
    // The acquire load pairs with the release store below, so a thread that sees true also sees
    // registration_ already set.
    if (registered_.load(std::memory_order_acquire)) {
        return ERROR_SUCCESS;
    }
    std::lock_guard<Tessel::CriticalSection> lock(lock_);
    if (registered_.load(std::memory_order_relaxed)) {
        return ERROR_SUCCESS;
    }
    // Only a re-entrant call on the thread that is already inside RegisterTraceGuidsW can get
    // here.
    if (registeringThread_ == ::GetCurrentThreadId()) {
        return ERROR_BUSY;
    }
    TRACE_GUID_REGISTRATION eventClass = {&eventClass_, nullptr};
    TRACEHANDLE handle = 0;
    registeringThread_ = ::GetCurrentThreadId();
    const ULONG result = trace_->RegisterTraceGuidsW(ControlCallback, this, &properties_.ProviderGuid(), 1,
                                                     &eventClass, nullptr, nullptr, &handle);
    registeringThread_ = 0;
    if (result == ERROR_SUCCESS) {
        // A previous registration is released, so at most one stays active.
        if (registration_ != 0) {
            trace_->UnregisterTraceGuids(registration_);
        }
        registration_ = handle;
    }
    // A failed registration is not tried again: records then go nowhere.
    registered_.store(true, std::memory_order_release);
    return result;
}

void CETWLogging::GetLogName(std::wstring& out)
{
    out = logName_;
}

void CETWLogging::GetApplicationName(std::wstring& out)
{
    out = applicationName_;
}

DWORD CETWLogging::Uninitialize()
{
    if (registered_.load(std::memory_order_acquire)) {
        if (const ULONG result = Shutdown(); result != ERROR_SUCCESS) {
            return result;
        }
        registered_.store(false, std::memory_order_release);
    }
    return ERROR_SUCCESS;
}

bool CETWLogging::EnableLogging(bool enable)
{
    enabled_.store(enable, std::memory_order_relaxed);
    // Returns the new state, not the previous one.
    return enable;
}

bool CETWLogging::IsLoggingEnabled()
{
    return enabled_.load(std::memory_order_relaxed);
}

void CETWLogging::LogFormat(LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                            const wchar_t* format, ...)
{
    // Filtering before formatting avoids building text that would be dropped anyway.
    if (!IsLoggingEnabled() || !IsLevelEnabled(level) || format == nullptr || format[0] == L'\0') {
        return;
    }
    va_list args;
    va_start(args, format);
    try {
        const std::wstring text = FormatV(format, args);
        LogEx(level, file, function, line, text.c_str());
    } catch (...) {
        // A record that cannot be formatted is dropped.
    }
    // va_end sits after the try block, so it runs even when formatting throws.
    va_end(args);
}

DWORD CETWLogging::Log(const wchar_t* file, const wchar_t* function, DWORD line, LogLevel level, const wchar_t* text)
{
    LogEx(level, file, function, line, text);
    return ERROR_SUCCESS;
}

BOOL CETWLogging::IsLevelEnabled(LogLevel level)
{
    // Example: at severity 4, level 2 is rejected, levels 4 and 5 pass, and level 3 passes
    // regardless of severity.
    return level >= GetSeverity() || level == kLevelInformation;
}

void CETWLogging::SetSeverity(LogLevel level)
{
    // Clamped into the kLevelNormal to kLevelInformationAlt range, so the filter keeps a threshold
    // inside that range.
    if (level < kLevelNormal) {
        level = kLevelNormal;
    } else if (level > kLevelInformationAlt) {
        level = kLevelInformationAlt;
    }
    severity_.store(level, std::memory_order_relaxed);
}

LogLevel CETWLogging::GetSeverity()
{
    return severity_.load(std::memory_order_relaxed);
}

DWORD CETWLogging::InitializeEx(ULONGLONG context, const wchar_t* applicationName, HMODULE module,
                                const wchar_t* componentName, LoggingConfigListenerIf* listener)
{
    // Ownership is taken before any return, so early exits also destroy the listener.
    std::unique_ptr<LoggingConfigListenerIf> given(listener);
    // The properties, and with them the provider GUID, cannot change under a live registration.
    if (registered_.load(std::memory_order_acquire)) {
        return kErrorAlreadyRegistered;
    }
    if (GivenButEmpty(applicationName) || GivenButEmpty(componentName)) {
        return ERROR_INVALID_PARAMETER;
    }
    try {
        applicationName_ = applicationName != nullptr ? applicationName : L"";
        componentName_ = componentName != nullptr ? componentName : L"";
        // The context carries a pointer to the settings name; a context of 0 gives a null pointer.
        const auto* settingsName = reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(context));
        if (!properties_.Load(settingsName)) {
            return ERROR_INVALID_PARAMETER;
        }
        // The executable's name keeps its extension while the given module's name loses it. Both
        // must be set before BuildLogName runs.
        GetModuleName(processFileName_, nullptr, false);
        GetModuleName(moduleName_, module, true);
        BuildLogName();

        listener_.reset();
        if (given) {
            // A caller's listener is bound to this logger. Otherwise the default listener reads
            // this logger's properties.
            given->SetLogger(this);
            listener_ = std::move(given);
        } else {
            listener_ = std::make_unique<CETWConfigurationListener>(properties_, this);
        }
        // Enabled at severity 3, then whatever the registry says.
        listener_->Notify(true, kLevelInformation, 0);

        processId_ = ::GetCurrentProcessId();
        const ModuleVersionInfo& self = ModuleVersionInfo::Get();
        moduleFileName_ = self.fileName;
        moduleVersion_ = self.version;
        // The event class must be set before RegisterProvider registers it and before LogEx stamps
        // events with it.
        SetTraceGuid();
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

DWORD CETWLogging::LogEx(LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                         const wchar_t* text)
{
    // The filter is repeated because Log reaches this method without LogFormat's checks.
    if (!IsLoggingEnabled() || !IsLevelEnabled(level) || text == nullptr || text[0] == L'\0') {
        return ERROR_SUCCESS;
    }
    // Without a session the event would go nowhere.
    const TRACEHANDLE session = Session();
    if (session == 0) {
        return ERROR_SUCCESS;
    }
    try {
        EventRecord record;
        FillEventRecord(file, function, line, record);
        record.message = text;
        // Example: a message one character over kLogPrintfLimitChars keeps only its first
        // kLogExTextChars characters.
        if (record.message.size() > kLogPrintfLimitChars) {
            record.message = record.message.substr(0, kLogExTextChars);
        }
        std::vector<std::uint8_t> payload;
        // Nothing is traced when serialization fails. The event level is mapped here, but the
        // filtering above used the original level.
        if (SerializeEventPayload(record, payload)) {
            TraceEventBlock block = MakeTraceEventBlock(eventClass_, MapLevel(level), payload);
            trace_->TraceEvent(session, &block.header);
        }
    } catch (...) {
        // Dropped, as an event that cannot be written is.
    }
    return ERROR_SUCCESS;
}

bool CETWLogging::IsSameSession(TRACEHANDLE session)
{
    return session == Session();
}

ULONG CETWLogging::OnControl(ULONG requestCode, void* buffer)
{
    switch (requestCode) {
    case WMI_ENABLE_EVENTS: {
        ::SetLastError(ERROR_SUCCESS);
        // The last error was cleared just before this call, so an error read below comes from this
        // call alone. A bad handle with no error set reports ERROR_INVALID_HANDLE.
        const TRACEHANDLE session = trace_->GetTraceLoggerHandle(buffer);
        if (!IsSessionHandle(session)) {
            const DWORD error = ::GetLastError();
            return error != ERROR_SUCCESS ? error : ERROR_INVALID_HANDLE;
        }
        // One session at a time: another one's request is ignored.
        if (Session() != 0 && !IsSameSession(session)) {
            return ERROR_SUCCESS;
        }
        // The session is stored before the listener is notified, so records can flow even when
        // there is no listener.
        session_.store(session, std::memory_order_relaxed);
        if (!listener_) {
            return ERROR_SUCCESS;
        }
        const UCHAR level = trace_->GetTraceEnableLevel(session);
        // A level of 0 is treated as a failure of GetTraceEnableLevel.
        if (level == 0) {
            return ::GetLastError();
        }
        listener_->Notify(true, level, trace_->GetTraceEnableFlags(session));
        return ERROR_SUCCESS;
    }
    case WMI_DISABLE_EVENTS: {
        if (listener_) {
            // Passing the current severity keeps the listener's severity update from changing the
            // level.
            listener_->Notify(false, GetSeverity(), 0);
        }
        const TRACEHANDLE session = trace_->GetTraceLoggerHandle(buffer);
        // Only the session that enabled the provider can clear it; a disable request from another
        // session leaves the stored session in place.
        if (IsSessionHandle(session) && Session() != 0 && IsSameSession(session)) {
            session_.store(0, std::memory_order_relaxed);
        }
        return ERROR_SUCCESS;
    }
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

void CETWLogging::SetTraceGuid()
{
    eventClass_ = kEventClassGuid;
}

void CETWLogging::GetModuleName(std::wstring& out, HMODULE module, bool stripExtension)
{
    out = Tessel::PathFileName(Tessel::ModuleFilePath(module));
    if (stripExtension) {
        // Example: C:\app\Foo.Bar.dll becomes Foo.Bar, and a name with no dot is kept whole.
        if (const size_t dot = out.rfind(L'.'); dot != std::wstring::npos) {
            out.resize(dot);
        }
    }
}

void CETWLogging::BuildLogName()
{
    logName_ = applicationName_;
    // With no module name, the log name is just the application name; otherwise it is, for
    // example, App\Foo.
    if (!moduleName_.empty()) {
        logName_ += L"\\";
        logName_ += moduleName_;
    }
}

ULONG CETWLogging::UnregisterProvider()
{
    std::lock_guard<Tessel::CriticalSection> lock(lock_);
    if (registration_ == 0) {
        return ERROR_SUCCESS;
    }
    const ULONG result = trace_->UnregisterTraceGuids(registration_);
    registration_ = 0;
    // Clearing the flag lets a later RegisterProvider register again.
    registered_.store(false, std::memory_order_release);
    return result;
}

ULONG CETWLogging::Shutdown()
{
    // Logging is disabled first, so records stop before the registration goes.
    EnableLogging(false);
    return UnregisterProvider();
}

LogLevel CETWLogging::MapLevel(LogLevel level)
{
    return level == kLevelInformationAlt ? kLevelInformation : level;
}

void CETWLogging::FillEventRecord(const wchar_t* file, const wchar_t* function, DWORD line, EventRecord& record)
{
    record.processId = processId_;
    record.threadId = ::GetCurrentThreadId();
    // A null file or function becomes empty text rather than a null string.
    record.file = file != nullptr ? file : L"";
    record.function = function != nullptr ? function : L"";
    record.line = line;
    record.applicationName = applicationName_;
    record.moduleFileName = moduleFileName_;
    record.moduleVersion = moduleVersion_;
    record.processFileName = processFileName_;
}

}  // namespace ETWLogging
