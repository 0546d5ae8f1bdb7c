/*
 * Implements the recording bus function table. Each entry point appends its tag to the shared
 * FakeBus event log, stores its arguments in the matching last* fields, and returns either a
 * configured status or success. The table is a static constant of pointers to these functions, and
 * table() hands it out. Every caller using that table therefore writes into the single instance()
 * record. reset() overwrites that record with a freshly constructed one, clearing events and
 * restoring the defaults between tests.
 */
#include "FakeBusTable.h"

namespace QuillonTest {

namespace {

FakeBus& bus()
{
    return FakeBus::instance();
}

// The handle is written before getHandleStatus is returned, so the out value is set even when a
// failure status is configured.
DWORD GetBusHandle(void** handle)
{
    bus().events.push_back("entry 0");
    *handle = bus().handle;
    return bus().getHandleStatus;
}

DWORD ReleaseBusHandle(void* handle)
{
    bus().events.push_back("entry 1");
    bus().lastHandle = handle;
    return bus().releaseStatus;
}

DWORD Publish(void* handle, MessageHeader* header, const wchar_t* name, const wchar_t* aux, const wchar_t* payload)
{
    bus().events.push_back("entry 2");
    bus().lastHandle = handle;
    bus().lastHeader = header;
    bus().lastName = name;
    bus().lastAux = aux;
    bus().lastPayload = payload;
    return MODULE_STATUS_SUCCESS;
}

DWORD Request(void* handle, uint64_t replyIndex, void* context, MessageBusReplyCallback callback,
              MessageHeader* header, const wchar_t* name, const wchar_t* aux, const wchar_t* payload,
              uint64_t timeout)
{
    bus().events.push_back("entry 3");
    bus().lastHandle = handle;
    bus().lastReplyIndex = replyIndex;
    bus().lastContext = context;
    bus().replyCallback = callback;
    bus().lastHeader = header;
    bus().lastName = name;
    bus().lastAux = aux;
    bus().lastPayload = payload;
    bus().lastTimeout = timeout;
    return MODULE_STATUS_SUCCESS;
}

DWORD Subscribe(const char* event, void* handle, void* context, MessageBusMessageCallback callback,
                const wchar_t* name)
{
    // Exact and filter subscriptions share this body and differ only in the event tag they log.
    bus().events.push_back(event);
    bus().lastHandle = handle;
    bus().lastContext = context;
    bus().messageCallback = callback;
    bus().lastSubscribed = name;
    // Post-increment hands out the current id and then advances it, so with the default of 21 the
    // first subscription gets 21 and the next gets 22. Exact and filter subscriptions draw from
    // the same counter.
    return bus().nextSubscriptionId++;
}

DWORD SubscribeExact(void* handle, void* context, MessageBusMessageCallback callback, const wchar_t* name)
{
    return Subscribe("entry 4", handle, context, callback, name);
}

DWORD SubscribeFilter(void* handle, void* context, MessageBusMessageCallback callback, const wchar_t* pattern)
{
    return Subscribe("entry 5", handle, context, callback, pattern);
}

DWORD Unsubscribe(void* handle, DWORD id)
{
    bus().events.push_back("entry 6");
    bus().lastHandle = handle;
    bus().lastUnsubscribed = id;
    return MODULE_STATUS_SUCCESS;
}

DWORD UnregisterReplyCallback(void* handle, MessageBusReplyCallback callback)
{
    bus().events.push_back("entry 7");
    bus().lastHandle = handle;
    bus().unregisteredCallback = callback;
    return MODULE_STATUS_SUCCESS;
}

// Aggregate initialization is positional, so the pointers must follow the field order of
// MessageBusFunctions.
const MessageBusFunctions kTable = {&GetBusHandle, &ReleaseBusHandle, &Publish,     &Request,
                                    &SubscribeExact, &SubscribeFilter, &Unsubscribe, &UnregisterReplyCallback};

}  // namespace

FakeBus& FakeBus::instance()
{
    static FakeBus fake;
    return fake;
}

const MessageBusFunctions* FakeBus::table()
{
    return &kTable;
}

void FakeBus::reset()
{
    // A default-constructed FakeBus is assigned over the static object instead of replacing it, so
    // references taken from instance() stay valid.
    instance() = FakeBus();
}

}  // namespace QuillonTest
