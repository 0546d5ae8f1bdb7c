#pragma once

#include "message/MessageBusShim.h"

namespace Tessel {

// Turns shim operations into calls of the host's bus function table. Neither
// the handle nor the table is owned.
class MessageBusShimImpl : public MessageBusShim {
public:
    // Throws ModuleException when either value is null (the handle is tested first).
    MessageBusShimImpl(void* handle, const void* functions);

    DWORD publish(std::shared_ptr<Message> message) override;
    DWORD request(std::shared_ptr<Message> message, uint64_t replyIndex, void* context, uint64_t timeout) override;
    DWORD unregisterReplyCallback() override;
    DWORD subscribe(const std::wstring& name, void* context) override;
    DWORD subscribeFilter(const std::wstring& pattern, void* context) override;
    DWORD unsubscribe(DWORD subscriptionId) override;

private:
    void* handle_;
    const void* functions_;
};

}  // namespace Tessel
