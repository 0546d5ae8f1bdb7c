#pragma once

#include "Logging/TraceAPI.h"

#include <windows.h>
#include <evntrace.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace QuillonTest {

// One event as TraceEvent received it: the header and a copy of the bytes its
// data descriptor pointed at.
struct TracedEvent {
    TRACEHANDLE session;
    EVENT_TRACE_HEADER header;
    ULONG dataType;
    std::vector<std::uint8_t> payload;
};

// Plays the tracing system for a provider: keeps what the provider registers,
// sends enable and disable requests of sessions to its control callback and
// keeps the events it traces.
class FakeTraceSession : public ETWLogging::TraceAPI {
public:
    static constexpr TRACEHANDLE kRegistrationHandle = 0x5150;

    ULONG RegisterTraceGuidsW(WMIDPREQUEST callback, void* context, const GUID* controlGuid, ULONG registrationCount,
                              TRACE_GUID_REGISTRATION* registrations, const wchar_t* mofImagePath,
                              const wchar_t* mofResourceName, TRACEHANDLE* registration) override;
    TRACEHANDLE GetTraceLoggerHandle(void* buffer) override;
    UCHAR GetTraceEnableLevel(TRACEHANDLE session) override;
    ULONG GetTraceEnableFlags(TRACEHANDLE session) override;
    ULONG TraceEvent(TRACEHANDLE session, EVENT_TRACE_HEADER* header) override;
    ULONG UnregisterTraceGuids(TRACEHANDLE registration) override;

    // A session's request, as the control callback gets it. Session 0 stands
    // for a request whose buffer names no session.
    ULONG enable(TRACEHANDLE session, UCHAR level, ULONG flags = 0);
    ULONG disable(TRACEHANDLE session);
    ULONG request(ULONG code, TRACEHANDLE session);

    std::vector<TracedEvent> events() const;

    // What RegisterTraceGuidsW answers, and what it runs before answering.
    ULONG registerResult = ERROR_SUCCESS;
    std::function<void()> duringRegistration;

    // What the provider registered.
    int registrations = 0;
    WMIDPREQUEST callback = nullptr;
    void* context = nullptr;
    GUID controlGuid = {};
    std::vector<GUID> eventClasses;
    std::vector<TRACEHANDLE> unregistered;

private:
    struct Session {
        UCHAR level;
        ULONG flags;
    };
    mutable std::mutex mutex_;
    std::map<TRACEHANDLE, Session> sessions_;
    std::vector<TracedEvent> events_;
};

}  // namespace QuillonTest
