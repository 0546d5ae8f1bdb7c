/*
 * An in-process message bus with three worker threads that run queued jobs and one timer thread
 * that expires requests. publish and request copy the message into a shared envelope, take a
 * snapshot of the matching subscriptions and post one delivery job for each. A reply (header flag
 * bit 1) skips the subscribers and answers only the pending request named by its replyLink.
 * unsubscribe and unregisterReplyCallback wait until callbacks still running on other threads
 * return. Generation counters on reply targets drop answers that were queued before an
 * unregistration. shutdown stops the timer first, then lets the workers drain the queue.
 */
#include "Bus.h"

#include "module/ModuleStatus.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>

namespace PellicorSandbox {

namespace {

// More than one delivery to the same subscription can run at once on different workers, which is
// why runningThreads is a list and not a flag.
constexpr size_t kWorkerThreads = 3;
// Bytes copied from a caller's header whose layoutVersion is not 2; the rest keeps DefaultHeader's
// values.
constexpr size_t kLayout1HeaderBytes = 100;
// Longer request timeouts are cut to about 24.8 days.
constexpr uint64_t kLongestTimeoutMilliseconds = 0x7FFFFFFF;

// Used when the sender passes no header, and as the base under the first 100 bytes of a layout-1
// header.
MessageHeader DefaultHeader()
{
    MessageHeader header{};
    header.version = 1;
    header.layoutVersion = 2;
    header.extensionTag = 11;
    header.extensionLength = 8;
    return header;
}

// Removes one entry of the current thread; the list counts calls in progress.
void LeaveRunning(std::vector<DWORD>& running)
{
    // Only the first matching entry is erased, so each push in deliver or answer is paired with
    // exactly one removal.
    const auto found = std::find(running.begin(), running.end(), ::GetCurrentThreadId());
    if (found != running.end()) {
        running.erase(found);
    }
}

// Calls in progress on threads other than the calling one.
size_t RunningElsewhere(const std::vector<DWORD>& running)
{
    // The caller's own thread is left out, so unsubscribe or unregisterReplyCallback called from
    // inside the callback being waited on does not wait for itself forever.
    const DWORD self = ::GetCurrentThreadId();
    return static_cast<size_t>(std::count_if(running.begin(), running.end(), [self](DWORD id) { return id != self; }));
}

}  // namespace

// Each thread captures this; shutdown is what joins all four.
Bus::Bus()
{
    for (size_t i = 0; i < kWorkerThreads; ++i) {
        workers_.emplace_back([this] { workerMain(); });
    }
    timer_ = std::thread([this] { timerMain(); });
}

bool Bus::isBusThread() const
{
    const auto self = std::this_thread::get_id();
    return self == timer_.get_id() ||
           std::any_of(workers_.begin(), workers_.end(), [self](const std::thread& t) { return t.get_id() == self; });
}

// The timer stops first and the pending requests are dropped, so no timeout answers are posted
// afterwards. Workers stop only once the queue is empty, so every job queued before stopping_ is
// set still runs.
void Bus::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(requestsMutex_);
        timerStopping_ = true;
        pending_.clear();
    }
    requestsChanged_.notify_all();
    if (timer_.joinable()) {
        timer_.join();
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

// Once stopping_ is set the job is dropped and false is returned. The notify comes after the lock
// is released.
bool Bus::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (stopping_) {
            return false;
        }
        queue_.push_back(std::move(job));
    }
    queueChanged_.notify_one();
    return true;
}

void Bus::workerMain()
{
    // Delivery threads live in the multithreaded apartment: subscribers may use COM.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            // A worker that sees stopping_ keeps taking jobs until the queue is empty.
            queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                break;  // stopping, and everything queued is done
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // The job runs without queueMutex_, so callbacks can post more jobs and other workers keep
        // going.
        job();
    }
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
}

// Holds requestsMutex_ except while waiting. Each pass answers expired requests with
// MODULE_STATUS_TIMEOUT and no reply, then sleeps until the earliest remaining deadline or a
// notify. With deadlines 5 ms and 20 ms away, it wakes after 5 ms, times out the first, then waits
// 15 ms more for the second.
void Bus::timerMain()
{
    std::unique_lock<std::mutex> lock(requestsMutex_);
    while (!timerStopping_) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.deadline <= now) {
                // queueAnswer needs requestsMutex_ held, which this loop has.
                queueAnswer(it->second, nullptr, MODULE_STATUS_TIMEOUT);
                it = pending_.erase(it);
            } else {
                next = std::min(next, it->second.deadline);
                ++it;
            }
        }
        if (next == std::chrono::steady_clock::time_point::max()) {
            requestsChanged_.wait(lock);
        } else {
            requestsChanged_.wait_until(lock, next);
        }
    }
}

// name, aux and payload go into the envelope's own strings, which the delivery jobs read later. A
// caller header is copied whole, including its flags and replyLink.
std::shared_ptr<Envelope> Bus::makeEnvelope(const MessageHeader* header, const wchar_t* name, const wchar_t* aux,
                                            const wchar_t* payload) const
{
    auto envelope = std::make_shared<Envelope>();
    envelope->header = DefaultHeader();
    if (header != nullptr) {
        // A layout-1 sender owns only 100 bytes.
        std::memcpy(&envelope->header, header,
                    header->layoutVersion == 2 ? sizeof(MessageHeader) : kLayout1HeaderBytes);
    }
    envelope->name = name;
    envelope->aux = aux;
    envelope->payload = payload;
    return envelope;
}

// A snapshot taken under subscriptionsMutex_: filter subscriptions are tested with their pattern,
// the others by exact name. One removed after the snapshot is caught by its active flag in
// deliver.
std::vector<std::shared_ptr<Subscription>> Bus::matching(const std::wstring& name)
{
    std::vector<std::shared_ptr<Subscription>> found;
    std::lock_guard<std::mutex> lock(subscriptionsMutex_);
    for (const auto& entry : subscriptions_) {
        const Subscription& subscription = *entry.second;
        if (subscription.filter ? subscription.pattern->matches(name) : subscription.name == name) {
            found.push_back(entry.second);
        }
    }
    return found;
}

void Bus::deliverAll(const std::vector<std::shared_ptr<Subscription>>& subscriptions,
                     const std::shared_ptr<Envelope>& envelope, const std::shared_ptr<DeliveryReport>& report)
{
    for (const auto& subscription : subscriptions) {
        // Each job holds shared_ptrs to the subscription, envelope and report, keeping them alive
        // until it runs, even after the subscription has left subscriptions_.
        post([this, subscription, envelope, report] { deliver(*subscription, *envelope, report.get()); });
    }
}

// The thread is registered only while the subscription is active, and the callback runs without
// its mutex. An inactive one is skipped: the status stays success and the report says not
// delivered. The idle notify wakes an unsubscribe that is waiting.
void Bus::deliver(Subscription& subscription, const Envelope& envelope, DeliveryReport* report)
{
    bool delivered = false;
    {
        std::lock_guard<std::mutex> lock(subscription.mutex);
        if (subscription.active) {
            subscription.runningThreads.push_back(::GetCurrentThreadId());
            delivered = true;
        }
    }
    DWORD status = MODULE_STATUS_SUCCESS;
    if (delivered) {
        status = subscription.callback(subscription.context, &envelope.header, envelope.name.c_str(),
                                       envelope.aux.c_str(), envelope.payload.c_str());
        {
            std::lock_guard<std::mutex> lock(subscription.mutex);
            LeaveRunning(subscription.runningThreads);
        }
        subscription.idle.notify_all();
    }
    if (report != nullptr) {
        {
            std::lock_guard<std::mutex> lock(report->mutex);
            report->results.push_back({subscription.id, status, delivered ? TRUE : FALSE});
        }
        report->changed.notify_all();
    }
}

DWORD Bus::publish(const MessageHeader* header, const wchar_t* name, const wchar_t* aux, const wchar_t* payload,
                   const std::shared_ptr<DeliveryReport>& report)
{
    if (name == nullptr || aux == nullptr || payload == nullptr) {
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    auto envelope = makeEnvelope(header, name, aux, payload);
    // Lookup and erase happen under one lock, so a second reply to the same link gets
    // MODULE_STATUS_NOT_FOUND.
    if (envelope->header.flags & 1u) {
        // A reply: it goes to the requester only.
        std::lock_guard<std::mutex> lock(requestsMutex_);
        const auto found = pending_.find(envelope->header.replyLink);
        if (found == pending_.end()) {
            return MODULE_STATUS_NOT_FOUND;  // never asked, already answered or timed out
        }
        queueAnswer(found->second, envelope, MODULE_STATUS_SUCCESS);
        pending_.erase(found);
        return MODULE_STATUS_SUCCESS;
    }
    // With no match this still returns success, and expected is 0.
    const auto subscriptions = matching(envelope->name);
    if (report) {
        report->expected = subscriptions.size();
    }
    deliverAll(subscriptions, envelope, report);
    return MODULE_STATUS_SUCCESS;
}

// Unlike publish, a request with no matching subscriber fails with MODULE_STATUS_NO_SUBSCRIBERS
// and leaves nothing pending. The link is written into the envelope's header so that a reply
// carrying it in replyLink finds this entry. A timeout of UINT64_MAX is cut to 0x7FFFFFFF ms.
DWORD Bus::request(const void* owner, uint64_t replyIndex, void* context, MessageBusReplyCallback callback, const MessageHeader* header,
                   const wchar_t* name, const wchar_t* aux, const wchar_t* payload, uint64_t timeout)
{
    if (callback == nullptr || name == nullptr || aux == nullptr || payload == nullptr) {
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    auto envelope = makeEnvelope(header, name, aux, payload);
    const auto subscriptions = matching(envelope->name);
    if (subscriptions.empty()) {
        return MODULE_STATUS_NO_SUBSCRIBERS;
    }
    {
        std::lock_guard<std::mutex> lock(requestsMutex_);
        const uint64_t link = nextLink_++;
        envelope->header.replyLink = link;
        const auto wait = std::chrono::milliseconds(std::min(timeout, kLongestTimeoutMilliseconds));
        // Answers queued from now on carry the callback's current generation, so a
        // callback unregistered before is served again for this request.
        pending_[link] =
            PendingRequest{owner, replyIndex, context, callback, std::chrono::steady_clock::now() + wait};
    }
    // Wakes the timer so it takes the new deadline into account.
    requestsChanged_.notify_all();
    deliverAll(subscriptions, envelope, nullptr);
    return MODULE_STATUS_SUCCESS;
}

// Callers hold requestsMutex_. The target's generation is captured now; operator[] creates a
// target with its default generation if none exists yet.
void Bus::queueAnswer(const PendingRequest& request, std::shared_ptr<Envelope> reply, DWORD status)
{
    const uint64_t generation = replyTargets_[{request.owner, request.callback}].generation;
    post([this, request, generation, reply = std::move(reply), status] {
        answer(request, generation, reply.get(), status);
    });
}

// The answer is dropped if the generation moved on since it was queued. The reply callback then
// runs without the lock, getting the reply's fields, or all nulls for a timeout. The final notify
// wakes unregisterReplyCallback's wait, and also the timer.
void Bus::answer(const PendingRequest& request, uint64_t generation, const Envelope* reply, DWORD status)
{
    {
        std::lock_guard<std::mutex> lock(requestsMutex_);
        ReplyTarget& target = replyTargets_[{request.owner, request.callback}];
        if (target.generation != generation) {
            return;  // unregistered after this answer was queued
        }
        target.runningThreads.push_back(::GetCurrentThreadId());
    }
    if (reply != nullptr) {
        request.callback(request.context, request.replyIndex, &reply->header, reply->name.c_str(), reply->aux.c_str(),
                         reply->payload.c_str(), status);
    } else {
        request.callback(request.context, request.replyIndex, nullptr, nullptr, nullptr, nullptr, status);
    }
    {
        std::lock_guard<std::mutex> lock(requestsMutex_);
        LeaveRunning(replyTargets_[{request.owner, request.callback}].runningThreads);
    }
    requestsChanged_.notify_all();
}

// Returns 0 on failure: a null callback or name, or an invalid pattern when filter is set.
DWORD Bus::subscribe(const void* owner, void* context, MessageBusMessageCallback callback, const wchar_t* name,
                     bool filter)
{
    if (callback == nullptr || name == nullptr) {
        return 0;
    }
    auto subscription = std::make_shared<Subscription>();
    subscription->owner = owner;
    subscription->filter = filter;
    subscription->name = name;
    subscription->context = context;
    subscription->callback = callback;
    if (filter) {
        try {
            subscription->pattern.emplace(subscription->name);
        } catch (const std::regex_error&) {
            return 0;
        }
    }
    std::lock_guard<std::mutex> lock(subscriptionsMutex_);
    subscription->id = nextSubscriptionId_++;
    subscriptions_[subscription->id] = subscription;
    return subscription->id;
}

// Only the owner can remove a subscription. After it is erased, it is marked inactive so that
// queued deliveries skip it, and the call waits for callbacks running on other threads.
DWORD Bus::unsubscribe(const void* owner, DWORD id)
{
    std::shared_ptr<Subscription> subscription;
    {
        std::lock_guard<std::mutex> lock(subscriptionsMutex_);
        const auto found = subscriptions_.find(id);
        if (found == subscriptions_.end() || found->second->owner != owner) {
            return MODULE_STATUS_NOT_FOUND;
        }
        subscription = found->second;
        subscriptions_.erase(found);
    }
    std::unique_lock<std::mutex> lock(subscription->mutex);
    subscription->active = false;
    subscription->idle.wait(lock, [&] { return RunningElsewhere(subscription->runningThreads) == 0; });
    return MODULE_STATUS_SUCCESS;
}

// Raising the generation drops answers already queued. This callback's pending requests are
// erased, so they get no answer, not even a timeout. The wait covers answers already running on
// other threads.
DWORD Bus::unregisterReplyCallback(const void* owner, MessageBusReplyCallback callback)
{
    if (callback == nullptr) {
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    std::unique_lock<std::mutex> lock(requestsMutex_);
    ReplyTarget& target = replyTargets_[{owner, callback}];
    ++target.generation;
    for (auto it = pending_.begin(); it != pending_.end();) {
        const bool theirs = it->second.owner == owner && it->second.callback == callback;
        it = theirs ? pending_.erase(it) : std::next(it);
    }
    requestsChanged_.wait(lock, [&] { return RunningElsewhere(target.runningThreads) == 0; });
    return MODULE_STATUS_SUCCESS;
}

void Bus::releaseOwner(const void* owner)
{
    // The ids are collected first and unsubscribed outside subscriptionsMutex_, because
    // unsubscribe takes that mutex itself.
    std::vector<DWORD> subscriptions;
    {
        std::lock_guard<std::mutex> lock(subscriptionsMutex_);
        for (const auto& entry : subscriptions_) {
            if (entry.second->owner == owner) {
                subscriptions.push_back(entry.first);
            }
        }
    }
    for (DWORD id : subscriptions) {
        unsubscribe(owner, id);
    }
    // May hold a callback twice; a second unregistration only raises the generation again.
    std::vector<MessageBusReplyCallback> callbacks;
    {
        std::lock_guard<std::mutex> lock(requestsMutex_);
        for (const auto& entry : replyTargets_) {
            if (entry.first.first == owner) {
                callbacks.push_back(entry.first.second);
            }
        }
        for (const auto& entry : pending_) {
            if (entry.second.owner == owner) {
                callbacks.push_back(entry.second.callback);
            }
        }
    }
    // The targets stay: an answer queued before carries the generation it
    // must no longer match.
    for (MessageBusReplyCallback callback : callbacks) {
        // Runs outside requestsMutex_, which unregisterReplyCallback takes itself.
        unregisterReplyCallback(owner, callback);
    }
}

}  // namespace PellicorSandbox
