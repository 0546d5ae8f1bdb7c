#pragma once

#include "message/Message.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Tessel {

// What a requester holds while it waits for the answer to a request.
// Statuses: 0 received, 1 pending, 2 timed out on the bus, 3 failed.
class Reply {
public:
    virtual ~Reply() = default;
    virtual DWORD getStatus() = 0;
    virtual std::shared_ptr<Message> getReply() = 0;
    virtual DWORD wait() = 0;
    virtual DWORD waitFor(int64_t timeoutMilliseconds) = 0;
};

using ReplyCompletion = std::function<void(std::shared_ptr<Reply>)>;

// The module's view of the host's message bus. Every result is a module
// status. Timeouts are the bus library's unit and are passed through.
class MessageBus {
public:
    virtual ~MessageBus() = default;

    virtual DWORD publish(std::shared_ptr<Message> message) = 0;
    virtual DWORD request(std::shared_ptr<Message> message, ReplyCompletion completion, uint64_t& timeout) = 0;
    virtual DWORD request(std::shared_ptr<Message> message, std::shared_ptr<Reply>& reply, uint64_t& timeout) = 0;
    virtual DWORD subscribe(const std::wstring& name, const std::wstring& alias, MessageHandler handler) = 0;
    virtual DWORD subscribe(const std::wstring& name, MessageHandler handler) = 0;
    virtual DWORD subscribeSession(const std::wstring& name, const std::wstring& alias, MessageHandler handler) = 0;
    virtual DWORD subscribeSession(const std::wstring& name, MessageHandler handler) = 0;
    virtual DWORD subscribeFilter(const std::wstring& pattern, const std::wstring& alias,
                                  MessageHandler handler) = 0;
    virtual DWORD subscribeFilter(const std::wstring& pattern, MessageHandler handler) = 0;
    virtual DWORD subscribeFilterSession(const std::wstring& pattern, const std::wstring& alias,
                                         MessageHandler handler) = 0;
    virtual DWORD subscribeFilterSession(const std::wstring& pattern, MessageHandler handler) = 0;
    virtual DWORD unsubscribe(const std::wstring& alias) = 0;
};

}  // namespace Tessel
