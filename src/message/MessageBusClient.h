#pragma once

#include "message/MessageBus.h"
#include "message/MessageBusShim.h"

#include <memory>

namespace Tessel {

// The module's side of the bus. (Subscription bookkeeping, requests and the
// session filter are being built; until then every bus operation reports
// MODULE_STATUS_NOT_IMPLEMENTED.)
class MessageBusClient : public MessageBus {
public:
    // Binds to the host's bus library itself; throws ModuleException when it
    // cannot.
    MessageBusClient();
    explicit MessageBusClient(std::shared_ptr<MessageBusShim> shim);

    DWORD publish(std::shared_ptr<Message> message) override;
    DWORD request(std::shared_ptr<Message> message, ReplyCompletion completion, uint64_t& timeout) override;
    DWORD request(std::shared_ptr<Message> message, std::shared_ptr<Reply>& reply, uint64_t& timeout) override;
    DWORD subscribe(const std::wstring& name, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribe(const std::wstring& name, MessageHandler handler) override;
    DWORD subscribeSession(const std::wstring& name, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribeSession(const std::wstring& name, MessageHandler handler) override;
    DWORD subscribeFilter(const std::wstring& pattern, const std::wstring& alias, MessageHandler handler) override;
    DWORD subscribeFilter(const std::wstring& pattern, MessageHandler handler) override;
    DWORD subscribeFilterSession(const std::wstring& pattern, const std::wstring& alias,
                                 MessageHandler handler) override;
    DWORD subscribeFilterSession(const std::wstring& pattern, MessageHandler handler) override;
    DWORD unsubscribe(const std::wstring& alias) override;

    // Hands a message the host delivered directly to the local subscribers.
    DWORD dispatchDirectMessage(std::shared_ptr<Message> message);

private:
    std::shared_ptr<MessageBusShim> shim_;
};

}  // namespace Tessel
