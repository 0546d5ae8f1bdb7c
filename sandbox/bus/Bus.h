#pragma once

#include "SandboxBus.h"
#include "message/MessageBusFunctions.h"
#include "wrappers/NamePattern.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace PellicorSandbox {

// One published message, shared by all of its deliveries. The header keeps
// the publisher's layout: 100 meaningful bytes for layout 1, 108 for layout 2.
struct Envelope {
    MessageHeader header;
    std::wstring name;
    std::wstring aux;
    std::wstring payload;
};

struct Subscription {
    DWORD id = 0;
    const void* owner = nullptr;  // the handle it was made through
    bool filter = false;
    std::wstring name;
    std::optional<Tessel::NamePattern> pattern;  // filter subscriptions only
    void* context = nullptr;
    MessageBusMessageCallback callback = nullptr;

    std::mutex mutex;
    std::condition_variable idle;
    bool active = true;
    std::vector<DWORD> runningThreads;  // one entry per callback in progress
};

// What a collecting publish waits for.
struct DeliveryReport {
    std::mutex mutex;
    std::condition_variable changed;
    size_t expected = 0;
    std::vector<SandboxDelivery> results;
};

// The bus of a process: subscriptions, pending requests and the threads that
// deliver. Every handle open in the process is an owner on the one bus: what
// one publishes reaches the subscriptions of all, while subscriptions and reply
// callbacks belong to the owner that made them. Deliveries and reply calls run
// on a small pool of worker threads, each in the COM multithreaded apartment;
// request timeouts are watched by one timer thread. Callbacks run without any
// bus lock held, so they may call the bus.
class Bus {
public:
    Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    // shutdown() must have run.
    ~Bus() = default;

    // Stops accepting work, finishes what is queued and joins the threads.
    // Not from one of this bus's threads.
    void shutdown();
    bool isBusThread() const;

    DWORD publish(const MessageHeader* header, const wchar_t* name, const wchar_t* aux, const wchar_t* payload,
                  const std::shared_ptr<DeliveryReport>& report);
    // timeout in milliseconds.
    DWORD request(const void* owner, uint64_t replyIndex, void* context, MessageBusReplyCallback callback, const MessageHeader* header,
                  const wchar_t* name, const wchar_t* aux, const wchar_t* payload, uint64_t timeout);
    // Subscription id, 0 on failure (null callback or name, invalid pattern).
    DWORD subscribe(const void* owner, void* context, MessageBusMessageCallback callback, const wchar_t* name,
                    bool filter);
    // No callback for id starts after it returns; the ones running are waited
    // for, except one running on the calling thread. MODULE_STATUS_NOT_FOUND
    // for an id that is not the owner's.
    DWORD unsubscribe(const void* owner, DWORD id);
    // No reply call to the owner's callback starts after it returns; running
    // ones are waited for as above. The owner's pending requests to it are
    // dropped.
    DWORD unregisterReplyCallback(const void* owner, MessageBusReplyCallback callback);
    // Everything of the owner: its subscriptions and its reply callbacks, as above.
    void releaseOwner(const void* owner);

private:
    struct PendingRequest {
        const void* owner;
        uint64_t replyIndex;
        void* context;
        MessageBusReplyCallback callback;
        std::chrono::steady_clock::time_point deadline;
    };
    struct ReplyTarget {
        uint64_t generation = 0;            // raised by each unregister
        std::vector<DWORD> runningThreads;  // one entry per reply call in progress
    };

    std::shared_ptr<Envelope> makeEnvelope(const MessageHeader* header, const wchar_t* name, const wchar_t* aux,
                                           const wchar_t* payload) const;
    std::vector<std::shared_ptr<Subscription>> matching(const std::wstring& name);
    void deliverAll(const std::vector<std::shared_ptr<Subscription>>& subscriptions,
                    const std::shared_ptr<Envelope>& envelope, const std::shared_ptr<DeliveryReport>& report);
    void deliver(Subscription& subscription, const Envelope& envelope, DeliveryReport* report);
    // Caller holds requestsMutex_; the request is no longer pending.
    void queueAnswer(const PendingRequest& request, std::shared_ptr<Envelope> reply, DWORD status);
    void answer(const PendingRequest& request, uint64_t generation, const Envelope* reply, DWORD status);
    bool post(std::function<void()> job);
    void workerMain();
    void timerMain();

    std::mutex subscriptionsMutex_;
    std::map<DWORD, std::shared_ptr<Subscription>> subscriptions_;
    DWORD nextSubscriptionId_ = 1;

    std::mutex requestsMutex_;
    std::condition_variable requestsChanged_;  // new deadline, answered request or shutdown
    std::map<uint64_t, PendingRequest> pending_;  // by the link the bus put in the request's header
    uint64_t nextLink_ = 1;
    using ReplyKey = std::pair<const void*, MessageBusReplyCallback>;  // owner, callback
    std::map<ReplyKey, ReplyTarget> replyTargets_;
    bool timerStopping_ = false;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;

    std::vector<std::thread> workers_;
    std::thread timer_;
};

}  // namespace PellicorSandbox
