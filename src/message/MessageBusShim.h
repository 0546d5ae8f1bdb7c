#pragma once

#include "message/Message.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Tessel {

// The client's adapter to the host's bus library. Contexts are addresses the
// library hands back with each callback: a subscription's MessageHandler, or
// the client's reply function for requests.
class MessageBusShim {
public:
    virtual DWORD publish(std::shared_ptr<Message> message) = 0;
    virtual DWORD request(std::shared_ptr<Message> message, uint64_t replyIndex, void* context,
                          uint64_t timeout) = 0;
    virtual DWORD unregisterReplyCallback() = 0;
    // Subscription id; 0 means failure.
    virtual DWORD subscribe(const std::wstring& name, void* context) = 0;
    virtual DWORD subscribeFilter(const std::wstring& pattern, void* context) = 0;
    virtual DWORD unsubscribe(DWORD subscriptionId) = 0;
    virtual ~MessageBusShim() = default;
};

}  // namespace Tessel
