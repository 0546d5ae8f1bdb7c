#pragma once

#include "message/MessageBusFunctions.h"
#include "message/MessageBusShim.h"

namespace Tessel {

// Turns shim operations into calls of the host's bus function table, and the
// library's callbacks back into messages for the client. Neither the handle
// nor the table is owned. Contexts handed to the library must stay valid until
// the matching unsubscribe (or unregisterReplyCallback) has returned.
class MessageBusShimImpl : public MessageBusShim {
public:
    // Throws ModuleException when either value is null (the handle is tested first).
    MessageBusShimImpl(void* handle, const MessageBusFunctions* functions);
    MessageBusShimImpl(const MessageBusShimImpl&) = delete;
    MessageBusShimImpl& operator=(const MessageBusShimImpl&) = delete;
    // Unregisters the reply callback; the handle stays open.
    ~MessageBusShimImpl() override;

    // MODULE_STATUS_INVALID_PARAMETER for a null message, without calling the library.
    DWORD publish(std::shared_ptr<Message> message) override;
    // MODULE_STATUS_INVALID_PARAMETER for a null message, without calling the
    // library. context must be the address of the client's reply function.
    DWORD request(std::shared_ptr<Message> message, uint64_t replyIndex, void* context, uint64_t timeout) override;
    DWORD unregisterReplyCallback() override;
    // context must be the address of a MessageHandler.
    DWORD subscribe(const std::wstring& name, void* context) override;
    DWORD subscribeFilter(const std::wstring& pattern, void* context) override;
    DWORD unsubscribe(DWORD subscriptionId) override;

private:
    void* handle_;
    const MessageBusFunctions* functions_;
};

}  // namespace Tessel
