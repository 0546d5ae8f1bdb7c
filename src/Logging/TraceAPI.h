#pragma once

#include <windows.h>
#include <evntrace.h>

namespace ETWLogging {

// A session handle that GetTraceLoggerHandle hands out for a request it cannot
// read.
constexpr TRACEHANDLE kInvalidTraceHandle = static_cast<TRACEHANDLE>(-1);

// The classic provider functions of event tracing, each a direct call of the
// advapi32 function of the same name, so that a caller can be given a
// substitute (Wine registers providers but never enables one).
class TraceAPI {
public:
    virtual ~TraceAPI() = default;
    virtual ULONG RegisterTraceGuidsW(WMIDPREQUEST callback, void* context, const GUID* controlGuid,
                                      ULONG registrationCount, TRACE_GUID_REGISTRATION* registrations,
                                      const wchar_t* mofImagePath, const wchar_t* mofResourceName,
                                      TRACEHANDLE* registration);
    // Sets the last error when the buffer holds no session.
    virtual TRACEHANDLE GetTraceLoggerHandle(void* buffer);
    virtual UCHAR GetTraceEnableLevel(TRACEHANDLE session);
    virtual ULONG GetTraceEnableFlags(TRACEHANDLE session);
    virtual ULONG TraceEvent(TRACEHANDLE session, EVENT_TRACE_HEADER* header);
    virtual ULONG UnregisterTraceGuids(TRACEHANDLE registration);
};

}  // namespace ETWLogging
