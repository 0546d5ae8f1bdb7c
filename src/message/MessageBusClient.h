#pragma once

#include "message/MessageBus.h"
#include "message/MessageBusShim.h"
#include "wrappers/NamePattern.h"
#include "wrappers/ProcessAPI.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tessel {

// The module's side of the bus: publishes, sends requests whose replies come
// back under a reply index, keeps subscriptions grouped under aliases, hands
// directly delivered messages to the local subscribers and filters by the
// Windows session of the process.
//
// Locks: subscriptionsMutex_ guards the alias map and is held across the
// shim calls of subscribe, unsubscribe and the destructor and across the
// handler calls of dispatchDirectMessage, so a handler must not subscribe or
// unsubscribe on the same client. pendingMutex_ guards the pending replies and
// is held across a completion action, so a completion must not request on the
// same client. The two are never nested.
class MessageBusClient : public MessageBus {
public:
    // Binds to the host's bus library itself; throws ModuleException when it
    // cannot.
    MessageBusClient();
    // A null processApi means the real one. Throws ModuleException for a null shim.
    explicit MessageBusClient(std::shared_ptr<MessageBusShim> shim, std::shared_ptr<ProcessAPI> processApi = nullptr);
    MessageBusClient(const MessageBusClient&) = delete;
    MessageBusClient& operator=(const MessageBusClient&) = delete;
    // Drops every remaining subscription, each record on its own (an exception
    // from the shim for one record skips none of the others), and stops the
    // replies to this client.
    ~MessageBusClient() override;

    DWORD publish(std::shared_ptr<Message> message) override;
    DWORD request(std::shared_ptr<Message> message, ReplyCompletion completion, uint64_t& timeout) override;
    DWORD request(std::shared_ptr<Message> message, std::shared_ptr<Reply>& reply, uint64_t& timeout) override;
    DWORD subscribe(const std::wstring& name, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribe(const std::wstring& name, MessageHandler handler) override;
    DWORD subscribeSession(const std::wstring& name, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribeSession(const std::wstring& name, MessageHandler handler) override;
    // Throws std::regex_error for a pattern NamePattern refuses; nothing is
    // recorded then. Names are matched whole, in stack space that does not
    // grow with their length.
    DWORD subscribeFilter(const std::wstring& pattern, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribeFilter(const std::wstring& pattern, MessageHandler handler) override;
    DWORD subscribeFilterSession(const std::wstring& pattern, const std::wstring& alias,
                                 MessageHandler handler) override;
    DWORD subscribeFilterSession(const std::wstring& pattern, MessageHandler handler) override;
    // 0 also when the alias is unknown.
    DWORD unsubscribe(const std::wstring& alias) override;

    // The bus's answer to the request of index: status 0 with the reply,
    // MODULE_STATUS_TIMEOUT, or another failure. MODULE_STATUS_NOT_FOUND for an
    // index that is not pending.
    DWORD replyCallback(uint64_t index, const std::shared_ptr<Message>& reply, DWORD status);

    // Hands a message the host delivered directly to every matching local
    // subscriber, on the calling thread. Handler results are ignored and their
    // exceptions pass on to the caller. Always 0.
    DWORD dispatchDirectMessage(std::shared_ptr<Message> message);

    // Session of the process; 0 when it could not be found (no filtering then).
    DWORD sessionId() const noexcept { return sessionId_; }

private:
    struct SubscriptionRecord {
        DWORD subscriptionId;
        std::wstring name;
        std::shared_ptr<MessageHandler> handler;  // its address is the shim's context
    };
    struct FilterRecord {
        DWORD subscriptionId;
        std::wstring pattern;
        NamePattern matcher;
        std::shared_ptr<MessageHandler> handler;  // its address is the shim's context
    };
    struct AliasEntry {
        std::vector<SubscriptionRecord> exact;
        std::vector<FilterRecord> filters;
    };
    struct PendingReply {
        std::promise<std::shared_ptr<Message>> promise;
        std::function<void()> onComplete;  // empty for the reply-handle form
    };
    using ReplyFunction = std::function<DWORD(uint64_t, const std::shared_ptr<Message>&, DWORD)>;

    // Both request forms. Exactly one of completion and reply is given.
    DWORD sendRequest(const std::shared_ptr<Message>& message, uint64_t timeout, ReplyCompletion* completion,
                      std::shared_ptr<Reply>* reply);
    // Appends record to the list of alias and registers it with the shim through
    // registerWithShim(context). Returns the id; on 0 the record is gone again.
    // Caller holds subscriptionsMutex_.
    template <typename Record, typename Register>
    DWORD addRecord(std::vector<Record>& list, Record record, Register registerWithShim);
    // The handler, or a wrapper that drops messages aimed at another session.
    MessageHandler sessionFiltered(MessageHandler handler) const;
    // Calls visit with the shim's id of every record of entry: the exact
    // records, then the filters, each in list order.
    template <typename Visit>
    static void forEachSubscriptionId(const AliasEntry& entry, Visit visit);

    std::shared_ptr<MessageBusShim> shim_;
    std::shared_ptr<ProcessAPI> processApi_;
    std::unordered_map<std::wstring, AliasEntry> subscriptions_;
    std::mutex subscriptionsMutex_;
    std::unordered_map<uint64_t, PendingReply> pendingReplies_;
    std::mutex pendingMutex_;
    uint64_t nextReplyIndex_ = 0;
    ReplyFunction replyFunction_;  // its address is the shim's context for requests
    DWORD sessionId_ = 0;
};

}  // namespace Tessel
