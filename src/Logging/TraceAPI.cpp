/*
 * Each method forwards its arguments unchanged to the advapi32 event tracing function of the same
 * name and returns its result. Because the methods are virtual, code that holds a TraceAPI
 * reference can be handed a derived class that answers differently.
 */
#include "Logging/TraceAPI.h"

namespace ETWLogging {

ULONG TraceAPI::RegisterTraceGuidsW(WMIDPREQUEST callback, void* context, const GUID* controlGuid,
                                    ULONG registrationCount, TRACE_GUID_REGISTRATION* registrations,
                                    const wchar_t* mofImagePath, const wchar_t* mofResourceName,
                                    TRACEHANDLE* registration)
{
    return ::RegisterTraceGuidsW(callback, context, controlGuid, registrationCount, registrations, mofImagePath,
                                 mofResourceName, registration);
}

TRACEHANDLE TraceAPI::GetTraceLoggerHandle(void* buffer)
{
    return ::GetTraceLoggerHandle(buffer);
}

UCHAR TraceAPI::GetTraceEnableLevel(TRACEHANDLE session)
{
    return ::GetTraceEnableLevel(session);
}

ULONG TraceAPI::GetTraceEnableFlags(TRACEHANDLE session)
{
    return ::GetTraceEnableFlags(session);
}

ULONG TraceAPI::TraceEvent(TRACEHANDLE session, EVENT_TRACE_HEADER* header)
{
    return ::TraceEvent(session, header);
}

ULONG TraceAPI::UnregisterTraceGuids(TRACEHANDLE registration)
{
    return ::UnregisterTraceGuids(registration);
}

}  // namespace ETWLogging
