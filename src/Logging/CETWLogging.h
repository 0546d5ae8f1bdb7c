#pragma once

#include "Logging/CLoggingIf.h"
#include "Logging/ETWAppProperties.h"
#include "Logging/EventPayload.h"
#include "Logging/LoggingConfigListenerIf.h"
#include "Logging/TraceAPI.h"
#include "wrappers/CriticalSection.h"

#include <windows.h>
#include <evntrace.h>

#include <atomic>
#include <memory>
#include <string>

namespace ETWLogging {

// InitializeEx on a logger that is registered with event tracing already.
constexpr DWORD kErrorAlreadyRegistered = 20001;

// The event-tracing logger. It registers as a classic provider at the first
// log call and, while a trace session has enabled it, turns every record that
// passes its filter into one trace event of the event class
// {CD1DAAD0-54CC-11E0-B8AF-0800200C9A66}. The session's enable and disable
// requests reach it through its control callback and set, through its
// listener, the enable state and the severity; the registry's "Enable" and
// "Severity" values are applied after them.
//
// Threads: control requests come on a thread of the tracing system, records
// on any thread. Registration runs under the logger's critical section; the
// enable state, severity and session are read without a lock.
class CETWLogging : public CLoggingIf_ex {
public:
    // An empty pointer takes advapi32's own functions.
    explicit CETWLogging(std::shared_ptr<TraceAPI> trace = nullptr);
    CETWLogging(const CETWLogging&) = delete;
    CETWLogging& operator=(const CETWLogging&) = delete;
    // Unregisters from event tracing before anything the control callback reads goes.
    ~CETWLogging() override;

    // InitializeEx with context 0 (the properties of "RVX").
    DWORD Initialize(const wchar_t* applicationName, HMODULE module, const wchar_t* componentName,
                     LoggingConfigListenerIf* listener) override;
    // Registers with event tracing once: the first call's result (a failure
    // too), 0 afterwards. A call made from inside the registration itself (a
    // record logged by a control request that the registration delivers at
    // once) gets ERROR_BUSY and is dropped.
    DWORD RegisterProvider() override;
    void GetLogName(std::wstring& out) override;
    void GetApplicationName(std::wstring& out) override;
    // Disables logging and unregisters; the unregister failure is returned.
    DWORD Uninitialize() override;
    bool EnableLogging(bool enable) override;
    bool IsLoggingEnabled() override;
    void LogFormat(LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* format,
                   ...) override;
    DWORD Log(const wchar_t* file, const wchar_t* function, DWORD line, LogLevel level, const wchar_t* text) override;
    // Levels from the severity up, and level 3 always.
    BOOL IsLevelEnabled(LogLevel level) override;
    void SetMaxEntries(DWORD) override {}
    DWORD GetMaxEntries() override { return 0; }
    void SetMaxSize(DWORD) override {}
    DWORD GetMaxSize() override { return 0; }
    // 0 is stored as 1, above 6 as 6.
    void SetSeverity(LogLevel level) override;
    LogLevel GetSeverity() override;

    // context: 0, or the address of a wide text naming the application whose
    // event-tracing settings to load (0 loads those of "RVX"). listener: owned
    // from here on, also on failure; null makes a CETWConfigurationListener.
    // 20001 when registered already; 87 for an empty name or when the settings
    // cannot be loaded.
    DWORD InitializeEx(ULONGLONG context, const wchar_t* applicationName, HMODULE module,
                       const wchar_t* componentName, LoggingConfigListenerIf* listener) override;
    // Traces one record while a session has enabled the provider; the event is
    // dropped silently when it cannot be written. A message longer than 4160
    // characters is cut to 2080. Returns 0.
    DWORD LogEx(LogLevel level, const wchar_t* file, const wchar_t* function, DWORD line,
                const wchar_t* text) override;

    virtual bool IsSameSession(TRACEHANDLE session);
    // A control request of event tracing: 4 enables, 5 disables, anything
    // else is 87.
    virtual ULONG OnControl(ULONG requestCode, void* buffer);
    virtual void SetTraceGuid();
    // File name of module (null: the executable), without its extension when asked.
    virtual void GetModuleName(std::wstring& out, HMODULE module, bool stripExtension);
    virtual void BuildLogName();
    virtual ULONG UnregisterProvider();
    virtual ULONG Shutdown();
    // Level 6 is traced as 3.
    virtual LogLevel MapLevel(LogLevel level);
    virtual void FillEventRecord(const wchar_t* file, const wchar_t* function, DWORD line, EventRecord& record);

    const internal::ETWAppProperties& Properties() const noexcept { return properties_; }
    TRACEHANDLE Session() const noexcept { return session_.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<TraceAPI> trace_;
    std::atomic<bool> registered_{false};
    Tessel::CriticalSection lock_{4000};
    // The thread inside RegisterTraceGuidsW, 0 when none; under lock_.
    DWORD registeringThread_ = 0;
    DWORD processId_ = 0;
    GUID eventClass_ = {};
    std::unique_ptr<LoggingConfigListenerIf> listener_;
    std::atomic<bool> enabled_{true};
    std::atomic<LogLevel> severity_{kLevelInformation};
    std::wstring applicationName_;
    std::wstring componentName_;
    std::wstring processFileName_;
    std::wstring moduleName_;
    std::wstring logName_;
    std::wstring moduleFileName_;
    std::wstring moduleVersion_;
    // The session that enabled the provider; 0 when none.
    std::atomic<TRACEHANDLE> session_{0};
    // Under lock_.
    TRACEHANDLE registration_ = 0;
    internal::ETWAppProperties properties_;
};

}  // namespace ETWLogging
