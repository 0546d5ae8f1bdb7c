/*
 * Records what a provider passes to the tracing API and drives its control callback the way a
 * tracing session would. RegisterTraceGuidsW has to run first, because enable, disable and request
 * call the callback and context it keeps. Session levels, flags and traced events are guarded by
 * mutex_, since the provider may trace from other threads; the registration fields are not
 * guarded.
 */
#include "FakeTraceSession.h"

#include <wmistr.h>

#include <cstring>

namespace QuillonTest {

namespace {

// The buffer of a request names its session.
struct RequestBuffer {
    TRACEHANDLE session;
};

}  // namespace

ULONG FakeTraceSession::RegisterTraceGuidsW(WMIDPREQUEST callbackFunction, void* callbackContext,
                                            const GUID* control, ULONG registrationCount,
                                            TRACE_GUID_REGISTRATION* classes, const wchar_t*, const wchar_t*,
                                            TRACEHANDLE* registration)
{
    ++registrations;
    callback = callbackFunction;
    context = callbackContext;
    controlGuid = *control;
    for (ULONG i = 0; i < registrationCount; ++i) {
        eventClasses.push_back(*classes[i].Guid);
    }
    // The hook runs after the callback is kept, so a hook that calls enable reaches the provider
    // before registration returns.
    if (duringRegistration) {
        duringRegistration();
    }
    // On failure the caller's handle is left untouched.
    if (registerResult == ERROR_SUCCESS) {
        *registration = kRegistrationHandle;
    }
    return registerResult;
}

TRACEHANDLE FakeTraceSession::GetTraceLoggerHandle(void* buffer)
{
    const TRACEHANDLE session = buffer != nullptr ? static_cast<RequestBuffer*>(buffer)->session : 0;
    // A null buffer and a session of 0 both end here, so disable(0) shows the callback an invalid
    // handle.
    if (session == 0) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return ETWLogging::kInvalidTraceHandle;
    }
    return session;
}

UCHAR FakeTraceSession::GetTraceEnableLevel(TRACEHANDLE session)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] inserts a value-initialised Session for an unknown handle, so such a session
    // reports level 0 and flags 0.
    return sessions_[session].level;
}

ULONG FakeTraceSession::GetTraceEnableFlags(TRACEHANDLE session)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_[session].flags;
}

ULONG FakeTraceSession::TraceEvent(TRACEHANDLE session, EVENT_TRACE_HEADER* header)
{
    // The descriptor follows the header.
    const auto* data = reinterpret_cast<const MOF_FIELD*>(header + 1);
    // Only the first descriptor is kept, and its bytes are copied here because the caller's buffer
    // need not outlive the call.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(data->DataPtr));
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({session, *header, data->DataType, std::vector<std::uint8_t>(bytes, bytes + data->Length)});
    return ERROR_SUCCESS;
}

ULONG FakeTraceSession::UnregisterTraceGuids(TRACEHANDLE registration)
{
    unregistered.push_back(registration);
    return ERROR_SUCCESS;
}

ULONG FakeTraceSession::enable(TRACEHANDLE session, UCHAR level, ULONG flags)
{
    {
        // The lock is released before request, because the callback may call GetTraceEnableLevel,
        // which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        sessions_[session] = {level, flags};
    }
    return request(WMI_ENABLE_EVENTS, session);
}

ULONG FakeTraceSession::disable(TRACEHANDLE session)
{
    return request(WMI_DISABLE_EVENTS, session);
}

ULONG FakeTraceSession::request(ULONG code, TRACEHANDLE session)
{
    RequestBuffer buffer{session};
    ULONG size = sizeof buffer;
    return callback(static_cast<WMIDPREQUESTCODE>(code), context, &size, &buffer);
}

std::vector<TracedEvent> FakeTraceSession::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

}  // namespace QuillonTest
