// Pellicor.dll of the sandbox suite: the four exports of a bus library, the
// eight-entry function table, and the sandbox's collecting publish.

#include "Bus.h"
#include "SandboxBus.h"
#include "message/MessageBusFunctions.h"
#include "module/ModuleStatus.h"

#include <windows.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace {

using PellicorSandbox::Bus;

// One open handle: an owner on the process's bus. Entries look the handle up
// here and hold its bus while they work, so an unknown or released handle is
// refused instead of followed.
struct Session {
    // The session's own reference keeps the bus object alive while an entry runs on it, even after
    // ReleaseBusHandle of the last handle has moved g_bus out and shut the bus down.
    std::shared_ptr<Bus> bus;
};

std::mutex g_handlesMutex;
// The process's bus while a handle is open; under g_handlesMutex.
std::shared_ptr<Bus> g_bus;

// Every handle given out is the address of its Session, and that address is the key here.
std::map<void*, std::shared_ptr<Session>>& Handles()
{
    static auto* handles = new std::map<void*, std::shared_ptr<Session>>;  // outlives every caller
    return *handles;
}

// The shared_ptr is copied under the lock, so the session outlives a concurrent release for as
// long as the caller holds it; null for an unknown handle.
std::shared_ptr<Session> Find(void* handle)
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    const auto found = Handles().find(handle);
    return found != Handles().end() ? found->second : nullptr;
}

// Runs work(bus, owner) for handle; no exception leaves an entry.
template <typename Work>
DWORD OnBus(void* handle, Work&& work) noexcept
{
    try {
        const std::shared_ptr<Session> session = Find(handle);
        if (!session) {
            return MODULE_STATUS_INVALID_HANDLE;
        }
        // The owner handed to the bus is the session's address, which equals the handle, so
        // everything an entry creates belongs to that handle.
        return work(*session->bus, static_cast<const void*>(session.get()));
    } catch (const std::bad_alloc&) {
        return MODULE_STATUS_NO_MEMORY;
    } catch (...) {
        return MODULE_STATUS_UNKNOWN_EXCEPTION;
    }
}

DWORD GetBusHandle(void** handle) noexcept
{
    if (handle == nullptr) {
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    try {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        // The bus is made with the first handle; every later handle shares it until the last one
        // is released.
        if (!g_bus) {
            g_bus = std::make_shared<Bus>();
        }
        auto session = std::make_shared<Session>(Session{g_bus});
        Handles()[session.get()] = session;
        *handle = session.get();
        return MODULE_STATUS_SUCCESS;
    } catch (...) {
        return MODULE_STATUS_NO_MEMORY;
    }
}

// The handle's subscriptions and reply callbacks go with it; the bus stops
// with the last handle.
DWORD ReleaseBusHandle(void* handle) noexcept
{
    std::shared_ptr<Session> session;
    std::shared_ptr<Bus> stopping;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        const auto found = Handles().find(handle);
        if (found == Handles().end()) {
            return MODULE_STATUS_INVALID_HANDLE;
        }
        // The check runs before the erase, so a refused release leaves the handle open. Handles
        // other than the last may be released from a bus thread, because only the last one
        // triggers shutdown().
        const bool last = Handles().size() == 1;
        if (last && found->second->bus->isBusThread()) {
            return MODULE_STATUS_INVALID_STATE;  // a bus cannot join its own thread
        }
        session = found->second;
        Handles().erase(found);
        if (last) {
            stopping = std::move(g_bus);
        }
    }
    // releaseOwner runs outside g_handlesMutex. Callbacks it waits for can therefore call entries,
    // which take that lock in Find, without deadlocking.
    try {
        session->bus->releaseOwner(session.get());
    } catch (...) {
        // The handle is gone either way.
    }
    // Shutdown comes after the last owner's release and outside the lock, for the same reason.
    if (stopping) {
        stopping->shutdown();
    }
    return MODULE_STATUS_SUCCESS;
}

DWORD Publish(void* handle, MessageHeader* header, const wchar_t* name, const wchar_t* aux,
              const wchar_t* payload) noexcept
{
    // No report is passed, so this publish never waits for its deliveries.
    return OnBus(handle, [&](Bus& bus, const void*) { return bus.publish(header, name, aux, payload, nullptr); });
}

DWORD Request(void* handle, uint64_t replyIndex, void* context, MessageBusReplyCallback callback,
              MessageHeader* header, const wchar_t* name, const wchar_t* aux, const wchar_t* payload,
              uint64_t timeout) noexcept
{
    return OnBus(handle, [&](Bus& bus, const void* owner) {
        return bus.request(owner, replyIndex, context, callback, header, name, aux, payload, timeout);
    });
}

DWORD Subscribe(void* handle, void* context, MessageBusMessageCallback callback, const wchar_t* name) noexcept
{
    const DWORD id = OnBus(handle, [&](Bus& bus, const void* owner) {
        return bus.subscribe(owner, context, callback, name, false);
    });
    // Any result with the top bit set, including a status from OnBus such as an invalid handle,
    // collapses to 0, so callers see a single failure value.
    return (id & 0x80000000u) != 0 ? 0 : id;  // a failure status is no subscription id
}

DWORD SubscribeFilter(void* handle, void* context, MessageBusMessageCallback callback,
                      const wchar_t* pattern) noexcept
{
    const DWORD id = OnBus(handle, [&](Bus& bus, const void* owner) {
        return bus.subscribe(owner, context, callback, pattern, true);
    });
    return (id & 0x80000000u) != 0 ? 0 : id;
}

DWORD Unsubscribe(void* handle, DWORD subscriptionId) noexcept
{
    return OnBus(handle, [&](Bus& bus, const void* owner) { return bus.unsubscribe(owner, subscriptionId); });
}

DWORD UnregisterReplyCallback(void* handle, MessageBusReplyCallback callback) noexcept
{
    return OnBus(handle, [&](Bus& bus, const void* owner) { return bus.unregisterReplyCallback(owner, callback); });
}

// Aggregate initialization fills the fields in declaration order, so this order must match
// MessageBusFunctions, with Publish as entry 2.
const MessageBusFunctions kFunctions = {&GetBusHandle, &ReleaseBusHandle, &Publish,     &Request,
                                        &Subscribe,    &SubscribeFilter,  &Unsubscribe, &UnregisterReplyCallback};

}  // namespace

extern "C" const MessageBusFunctions* CreateObject(uint32_t version)
{
    // Only the exact interface version gets the table; every other version gets null.
    return version == kMessageBusInterfaceVersion ? &kFunctions : nullptr;
}

// Nothing to release: the table is a static object.
extern "C" void ReleaseObject(const void*) {}

extern "C" const char* GetVersionStr()
{
    return "1.5.0";
}

extern "C" uint32_t GetVersionNum()
{
    return 1005000;
}

extern "C" DWORD SandboxPublishAndCollect(void* handle, MessageHeader* header, const wchar_t* name, const wchar_t* aux,
                                          const wchar_t* payload, DWORD timeoutMilliseconds,
                                          SandboxDelivery* results, DWORD capacity, DWORD* count)
{
    // results may be null only with capacity 0; such a caller gets just the count.
    if (count == nullptr || (results == nullptr && capacity != 0)) {
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    *count = 0;
    return OnBus(handle, [&](Bus& bus, const void*) -> DWORD {
        auto report = std::make_shared<PellicorSandbox::DeliveryReport>();
        const DWORD status = bus.publish(header, name, aux, payload, report);
        if (status != MODULE_STATUS_SUCCESS) {
            return status;
        }
        std::unique_lock<std::mutex> lock(report->mutex);
        // With nothing to wait for, the result rests on bit 0 of header->flags alone. Set gives
        // success; clear, or a null header, gives MODULE_STATUS_NO_SUBSCRIBERS.
        if (report->expected == 0) {
            return (header != nullptr && (header->flags & 1u) != 0) ? MODULE_STATUS_SUCCESS
                                                                    : MODULE_STATUS_NO_SUBSCRIBERS;
        }
        // The predicate guards against spurious wakeups. If it is still false at the timeout, the
        // results gathered so far are reported anyway. Example: expected 3 and 2 arrived gives a
        // count of 2 and MODULE_STATUS_TIMEOUT.
        const bool finished = report->changed.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] {
            return report->results.size() == report->expected;
        });
        *count = static_cast<DWORD>(report->results.size());
        // At most capacity entries are copied, but *count keeps the total, so truncation can be
        // seen. Example: capacity 64 and 70 results copies 64 and reports 70.
        for (DWORD i = 0; i < *count && i < capacity; ++i) {
            results[i] = report->results[i];
        }
        return finished ? MODULE_STATUS_SUCCESS : MODULE_STATUS_TIMEOUT;
    });
}
