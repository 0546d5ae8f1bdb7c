/*
 * Connects the module to the host's bus through a MessageBusShim. Each request is entered in
 * pendingReplies_ under an increasing index before the shim sends it. The shim later calls
 * replyFunction_, which routes into replyCallback to fulfil that entry's promise, run its
 * completion and erase it. Subscriptions are kept per alias as exact-name and pattern records, and
 * each record's heap-held handler address is the shim's context. unsubscribe and the destructor
 * drop records by shim id, and dispatchDirectMessage runs them locally. The session forms wrap
 * their handlers so that messages aimed at another Windows session are ignored.
 */
#include "message/MessageBusClient.h"

#include "Logging/LogCall.h"
#include "message/MessageBusLib.h"
#include "message/ModuleException.h"
#include "message/ReplyImpl.h"
#include "module/ModuleStatus.h"

#include <cstring>
#include <utility>

namespace Tessel {

namespace {

// This runs in the member initializer list, so a null shim throws before any member uses it.
std::shared_ptr<MessageBusShim> RequireShim(std::shared_ptr<MessageBusShim> shim)
{
    if (!shim) {
        QLOG_ERROR(L"Invalid message bus shim. Throwing ModuleException.");
        throw ModuleException("Invalid message bus shim");
    }
    return shim;
}

// The targetSessionId of a layout-2 header; 0 (any session) otherwise.
DWORD TargetSession(const MessageHeader& header)
{
    const uint8_t* extension = sessionExtension(header, kMessageHeaderLayoutSession);
    if (extension == nullptr) {
        return 0;
    }
    uint32_t session = 0;
    // The field's offset relative to extensionTag locates it inside the extension bytes; memcpy
    // reads it without casting the byte pointer.
    std::memcpy(&session, extension + (offsetof(MessageHeader, targetSessionId) - offsetof(MessageHeader, extensionTag)),
                sizeof(session));
    return session;
}

}  // namespace

MessageBusClient::MessageBusClient() : MessageBusClient(std::make_shared<MessageBusLib>(), nullptr) {}

MessageBusClient::MessageBusClient(std::shared_ptr<MessageBusShim> shim, std::shared_ptr<ProcessAPI> processApi)
    : shim_(RequireShim(std::move(shim))), processApi_(std::move(processApi))
{
    if (!processApi_) {
        processApi_ = std::make_shared<ProcessAPI>();
    }
    // The shim gets this function's address as the context of every request; the lambda forwards
    // each reply to replyCallback of this client.
    replyFunction_ = [this](uint64_t index, const std::shared_ptr<Message>& reply, DWORD status) {
        return replyCallback(index, reply, status);
    };
    const DWORD processId = processApi_->GetCurrentProcessId();
    DWORD session = 0;
    // Win32 returns nonzero on success. On failure the session stays 0, which makes
    // sessionFiltered hand back handlers unwrapped.
    if (processApi_->ProcessIdToSessionId(processId, &session)) {
        sessionId_ = session;
        QLOG_NORMAL(L"Found session id %ld for process %ld", session, processId);
    } else {
        sessionId_ = 0;
        QLOG_ERROR(L"Failed to get the session id for process %ld - defaulting to %ld", processId, 0L);
    }
}

MessageBusClient::~MessageBusClient()
{
    {
        std::lock_guard<std::mutex> lock(subscriptionsMutex_);
        // The records are unsubscribed with the lock held, alias by alias; the exceptions are
        // caught so that the destructor itself never throws.
        for (const auto& alias : subscriptions_) {
            forEachSubscriptionId(alias.second, [this](DWORD id) {
                try {
                    shim_->unsubscribe(id);
                } catch (...) {
                    // Destruction goes on; every other record is still dropped.
                }
            });
        }
        subscriptions_.clear();
    }
    // The bus holds the address of replyFunction_ for every request it has not
    // answered; it must stop calling it before the members go.
    try {
        shim_->unregisterReplyCallback();
    } catch (...) {
    }
}

DWORD MessageBusClient::publish(std::shared_ptr<Message> message)
{
    // A failed first publish is returned as it is, and no second copy is sent.
    const DWORD status = shim_->publish(message);
    if (status != MODULE_STATUS_SUCCESS) {
        QLOG_ERROR(L"Failed to publish message. Error code %lu.", status);
        return status;
    }
    MessageHeader* header = message ? message->getHeader() : nullptr;
    // The second send happens only when the reply flag is set and the no-copy flag is clear. It
    // edits the caller's header in place, so after publish returns that header no longer carries
    // the reply flag or link. A failed copy is only logged; the result stays 0.
    if (header != nullptr && testFlag(*header, kReplyFlagBit) && !testFlag(*header, kNoCopyFlagBit)) {
        // The same message, changed in place, goes out once more for the
        // subscribers that are not waiting for a reply.
        clearFlag(*header, kReplyFlagBit);
        clearReplyLink(*header);
        const DWORD copyStatus = shim_->publish(message);
        if (copyStatus != MODULE_STATUS_SUCCESS) {
            QLOG_WARNING(L"Failed to publish non-reply copy of the message. Error code %lu.", copyStatus);
        }
    }
    return MODULE_STATUS_SUCCESS;
}

DWORD MessageBusClient::request(std::shared_ptr<Message> message, ReplyCompletion completion, uint64_t& timeout)
{
    // The completion is passed by address to a local; sendRequest moves it into the pending entry
    // before this call returns.
    return sendRequest(message, timeout, &completion, nullptr);
}

DWORD MessageBusClient::request(std::shared_ptr<Message> message, std::shared_ptr<Reply>& reply, uint64_t& timeout)
{
    return sendRequest(message, timeout, nullptr, &reply);
}

DWORD MessageBusClient::sendRequest(const std::shared_ptr<Message>& message, uint64_t timeout,
                                    ReplyCompletion* completion, std::shared_ptr<Reply>* reply)
{
    uint64_t index = 0;
    std::future<std::shared_ptr<Message>> future;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        // The index is taken under the lock, so concurrent requests get distinct indexes, starting
        // at 0.
        index = nextReplyIndex_++;
        PendingReply pending;
        future = pending.promise.get_future();
        if (completion != nullptr) {
            // std::function needs a copyable callable and std::future is move-only, so the future
            // is moved into a shared_ptr the lambda can copy.
            auto sharedFuture = std::make_shared<std::future<std::shared_ptr<Message>>>(std::move(future));
            // This runs inside replyCallback after the promise is set, so wait() returns at once
            // and onReply receives a handle that already holds its result.
            pending.onComplete = [sharedFuture, onReply = std::move(*completion)]() {
                auto replyHandle = std::make_shared<ReplyImpl>(std::move(*sharedFuture));
                replyHandle->wait();
                if (onReply) {
                    onReply(replyHandle);
                }
            };
        }
        // Emplace fails only when the index is already pending.
        if (!pendingReplies_.emplace(index, std::move(pending)).second) {
            QLOG_ERROR(L"Unable to create reply promise. Returning.");
            return MODULE_STATUS_UNSUCCESSFUL;
        }
    }
    // The entry exists before the request goes out, so a reply arriving during the call finds it.
    // pendingMutex_ is released first because replyCallback takes it.
    const DWORD status = shim_->request(message, index, &replyFunction_, timeout);
    if (status != MODULE_STATUS_SUCCESS) {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        // Erasing drops the promise and any completion, so a failed request never calls the
        // completion.
        pendingReplies_.erase(index);
        QLOG_ERROR(L"Failed to make request. Error code %lu.", status);
        return status;
    }
    if (reply != nullptr) {
        *reply = std::make_shared<ReplyImpl>(std::move(future));
    }
    return MODULE_STATUS_SUCCESS;
}

DWORD MessageBusClient::replyCallback(uint64_t index, const std::shared_ptr<Message>& reply, DWORD status)
{
    // The lock is held across set_value and the completion action, which is why a completion must
    // not request on this client.
    std::lock_guard<std::mutex> lock(pendingMutex_);
    const auto found = pendingReplies_.find(index);
    if (found == pendingReplies_.end()) {
        QLOG_WARNING(L"Reply index not found. Returning");
        return MODULE_STATUS_NOT_FOUND;
    }
    PendingReply& pending = found->second;
    if (status == MODULE_STATUS_SUCCESS) {
        pending.promise.set_value(reply);
    } else {
        // Timeout becomes operation_canceled and every other failure becomes no_message_available;
        // the exception is stored in the promise, so the future's get() rethrows it.
        const std::errc code =
            status == MODULE_STATUS_TIMEOUT ? std::errc::operation_canceled : std::errc::no_message_available;
        pending.promise.set_exception(std::make_exception_ptr(ReplyFailure(std::make_error_code(code))));
    }
    if (pending.onComplete) {
        try {
            pending.onComplete();
        } catch (...) {
            // The requester's completion is its own business; the bus gets 0.
        }
    }
    // After erasure, a second call for the same index finds nothing and returns
    // MODULE_STATUS_NOT_FOUND.
    pendingReplies_.erase(found);
    return MODULE_STATUS_SUCCESS;
}

template <typename Record, typename Register>
DWORD MessageBusClient::addRecord(std::vector<Record>& list, Record record, Register registerWithShim)
{
    list.push_back(std::move(record));
    // The handler lives behind a shared_ptr, so its address, which is the shim's context, stays
    // the same even when the vector reallocates.
    const DWORD id = registerWithShim(list.back().handler.get());
    if (id == 0) {
        // With the lock held, back() is still the record just pushed, so a refused registration
        // removes exactly that record.
        list.pop_back();
    } else {
        list.back().subscriptionId = id;
    }
    return id;
}

DWORD MessageBusClient::subscribe(const std::wstring& name, const std::wstring& alias, MessageHandler handler)
{
    std::lock_guard<std::mutex> lock(subscriptionsMutex_);
    // operator[] creates an empty entry for a new alias. Repeated subscriptions under one alias
    // append to it, and unsubscribe later drops them all together.
    AliasEntry& entry = subscriptions_[alias];
    const DWORD id = addRecord(entry.exact,
                               SubscriptionRecord{0, name, std::make_shared<MessageHandler>(std::move(handler))},
                               [&](void* context) { return shim_->subscribe(name, context); });
    if (id == 0) {
        QLOG_ERROR(L"Failed to subscribe. Alias: %ls Message name: %ls", alias.c_str(), name.c_str());
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    return MODULE_STATUS_SUCCESS;
}

DWORD MessageBusClient::subscribe(const std::wstring& name, MessageHandler handler)
{
    // The alias defaults to the message name, so unsubscribe(name) removes this subscription.
    return subscribe(name, name, std::move(handler));
}

DWORD MessageBusClient::subscribeSession(const std::wstring& name, const std::wstring& alias, MessageHandler handler)
{
    // The session wrapper is applied before storing, so it also governs dispatchDirectMessage.
    return subscribe(name, alias, sessionFiltered(std::move(handler)));
}

DWORD MessageBusClient::subscribeSession(const std::wstring& name, MessageHandler handler)
{
    return subscribeSession(name, name, std::move(handler));
}

DWORD MessageBusClient::subscribeFilter(const std::wstring& pattern, const std::wstring& alias,
                                        MessageHandler handler)
{
    // The pattern is compiled before the lock is taken, so a regex_error leaves the map untouched
    // and no lock held.
    NamePattern matcher(pattern);
    std::lock_guard<std::mutex> lock(subscriptionsMutex_);
    AliasEntry& entry = subscriptions_[alias];
    const DWORD id = addRecord(
        entry.filters,
        FilterRecord{0, pattern, std::move(matcher), std::make_shared<MessageHandler>(std::move(handler))},
        [&](void* context) { return shim_->subscribeFilter(pattern, context); });
    if (id == 0) {
        QLOG_ERROR(L"Failed to subscribeFilter. Alias: %ls Message nameRegex: %ls", alias.c_str(), pattern.c_str());
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    return MODULE_STATUS_SUCCESS;
}

DWORD MessageBusClient::subscribeFilter(const std::wstring& pattern, MessageHandler handler)
{
    return subscribeFilter(pattern, pattern, std::move(handler));
}

DWORD MessageBusClient::subscribeFilterSession(const std::wstring& pattern, const std::wstring& alias,
                                               MessageHandler handler)
{
    return subscribeFilter(pattern, alias, sessionFiltered(std::move(handler)));
}

DWORD MessageBusClient::subscribeFilterSession(const std::wstring& pattern, MessageHandler handler)
{
    return subscribeFilterSession(pattern, pattern, std::move(handler));
}

MessageHandler MessageBusClient::sessionFiltered(MessageHandler handler) const
{
    // A session of 0 means the session could not be found, so no filtering is done.
    if (sessionId_ == 0) {
        return handler;
    }
    // With session 2, a message targeting session 3 is dropped and reported as 0; a target of 0 or
    // 2 reaches the handler. Layout-1 headers read as target 0.
    return [handler = std::move(handler), session = sessionId_](std::shared_ptr<Message> message) -> DWORD {
        if (message) {
            // Every Message builds its header in its constructor, so getHeader is not null here.
            const DWORD target = TargetSession(*message->getHeader());
            if (target != 0 && target != session) {
                return MODULE_STATUS_SUCCESS;
            }
        }
        return handler(std::move(message));
    };
}

template <typename Visit>
void MessageBusClient::forEachSubscriptionId(const AliasEntry& entry, Visit visit)
{
    for (const SubscriptionRecord& record : entry.exact) {
        visit(record.subscriptionId);
    }
    for (const FilterRecord& record : entry.filters) {
        visit(record.subscriptionId);
    }
}

DWORD MessageBusClient::unsubscribe(const std::wstring& alias)
{
    std::lock_guard<std::mutex> lock(subscriptionsMutex_);
    // An unknown alias is not an error; only a warning is logged.
    const auto found = subscriptions_.find(alias);
    if (found == subscriptions_.end()) {
        QLOG_WARNING(L"Subscription not found. Alias: %ls.", alias.c_str());
        return MODULE_STATUS_SUCCESS;
    }
    forEachSubscriptionId(found->second, [this](DWORD id) { shim_->unsubscribe(id); });
    subscriptions_.erase(found);
    return MODULE_STATUS_SUCCESS;
}

DWORD MessageBusClient::dispatchDirectMessage(std::shared_ptr<Message> message)
{
    // A null message reaches no handler and still reports 0.
    if (!message) {
        return MODULE_STATUS_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(subscriptionsMutex_);
    const std::wstring& name = message->getName();
    for (const auto& alias : subscriptions_) {
        for (const SubscriptionRecord& record : alias.second.exact) {
            // Names are compared exactly here, while filter records go through their matcher. A
            // message matching several records, in one alias or many, reaches each of their
            // handlers once.
            if (record.name == name) {
                (*record.handler)(message);
            }
        }
        for (const FilterRecord& record : alias.second.filters) {
            if (record.matcher.matches(name)) {
                (*record.handler)(message);
            }
        }
    }
    return MODULE_STATUS_SUCCESS;
}

}  // namespace Tessel
