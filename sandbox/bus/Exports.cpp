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

// Open handles. A handle is the address of its bus; entries look it up here
// and hold the bus while they work, so an unknown or released handle is
// refused instead of followed.
std::mutex g_handlesMutex;
std::map<void*, std::shared_ptr<Bus>>& Handles()
{
    static auto* handles = new std::map<void*, std::shared_ptr<Bus>>;  // outlives every caller
    return *handles;
}

std::shared_ptr<Bus> Find(void* handle)
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    const auto found = Handles().find(handle);
    return found != Handles().end() ? found->second : nullptr;
}

// Runs work on the bus of handle; no exception leaves an entry.
template <typename Work>
DWORD OnBus(void* handle, Work&& work) noexcept
{
    try {
        const std::shared_ptr<Bus> bus = Find(handle);
        if (!bus) {
            return MODULE_STATUS_INVALID_HANDLE;
        }
        return work(*bus);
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
        auto bus = std::make_shared<Bus>();
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        Handles()[bus.get()] = bus;
        *handle = bus.get();
        return MODULE_STATUS_SUCCESS;
    } catch (...) {
        return MODULE_STATUS_NO_MEMORY;
    }
}

DWORD ReleaseBusHandle(void* handle) noexcept
{
    std::shared_ptr<Bus> bus;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        const auto found = Handles().find(handle);
        if (found == Handles().end()) {
            return MODULE_STATUS_INVALID_HANDLE;
        }
        if (found->second->isBusThread()) {
            return MODULE_STATUS_INVALID_STATE;  // a bus cannot join its own thread
        }
        bus = found->second;
        Handles().erase(found);
    }
    bus->shutdown();
    return MODULE_STATUS_SUCCESS;
}

DWORD Publish(void* handle, MessageHeader* header, const wchar_t* name, const wchar_t* aux,
              const wchar_t* payload) noexcept
{
    return OnBus(handle, [&](Bus& bus) { return bus.publish(header, name, aux, payload, nullptr); });
}

DWORD Request(void* handle, uint64_t replyIndex, void* context, MessageBusReplyCallback callback,
              MessageHeader* header, const wchar_t* name, const wchar_t* aux, const wchar_t* payload,
              uint64_t timeout) noexcept
{
    return OnBus(handle, [&](Bus& bus) {
        return bus.request(replyIndex, context, callback, header, name, aux, payload, timeout);
    });
}

DWORD Subscribe(void* handle, void* context, MessageBusMessageCallback callback, const wchar_t* name) noexcept
{
    const DWORD id = OnBus(handle, [&](Bus& bus) { return bus.subscribe(context, callback, name, false); });
    return (id & 0x80000000u) != 0 ? 0 : id;  // a failure status is no subscription id
}

DWORD SubscribeFilter(void* handle, void* context, MessageBusMessageCallback callback,
                      const wchar_t* pattern) noexcept
{
    const DWORD id = OnBus(handle, [&](Bus& bus) { return bus.subscribe(context, callback, pattern, true); });
    return (id & 0x80000000u) != 0 ? 0 : id;
}

DWORD Unsubscribe(void* handle, DWORD subscriptionId) noexcept
{
    return OnBus(handle, [&](Bus& bus) { return bus.unsubscribe(subscriptionId); });
}

DWORD UnregisterReplyCallback(void* handle, MessageBusReplyCallback callback) noexcept
{
    return OnBus(handle, [&](Bus& bus) { return bus.unregisterReplyCallback(callback); });
}

const MessageBusFunctions kFunctions = {&GetBusHandle, &ReleaseBusHandle, &Publish,     &Request,
                                        &Subscribe,    &SubscribeFilter,  &Unsubscribe, &UnregisterReplyCallback};

}  // namespace

extern "C" const MessageBusFunctions* CreateObject(uint32_t version)
{
    return version == kMessageBusInterfaceVersion ? &kFunctions : nullptr;
}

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
    if (count == nullptr || (results == nullptr && capacity != 0)) {
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    *count = 0;
    return OnBus(handle, [&](Bus& bus) -> DWORD {
        auto report = std::make_shared<PellicorSandbox::DeliveryReport>();
        const DWORD status = bus.publish(header, name, aux, payload, report);
        if (status != MODULE_STATUS_SUCCESS) {
            return status;
        }
        std::unique_lock<std::mutex> lock(report->mutex);
        if (report->expected == 0) {
            return (header != nullptr && (header->flags & 1u) != 0) ? MODULE_STATUS_SUCCESS
                                                                    : MODULE_STATUS_NO_SUBSCRIBERS;
        }
        const bool finished = report->changed.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] {
            return report->results.size() == report->expected;
        });
        *count = static_cast<DWORD>(report->results.size());
        for (DWORD i = 0; i < *count && i < capacity; ++i) {
            results[i] = report->results[i];
        }
        return finished ? MODULE_STATUS_SUCCESS : MODULE_STATUS_TIMEOUT;
    });
}
