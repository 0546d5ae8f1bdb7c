/*
 * Adapts the shim interface to the host's bus function table. Each operation passes handle_ and
 * the message's header and texts to the matching table entry, and subscriptions and requests
 * register one of two file-local trampolines as the callback. The library calls a trampoline with
 * the context it was given. The trampoline rebuilds a Message from the raw header and strings and
 * calls the MessageHandler or reply function that the context points to. The destructor
 * unregisters the reply trampoline and leaves handle and table to their owner.
 */
#include "message/MessageBusShimImpl.h"

#include "Logging/LogCall.h"
#include "message/Message.h"
#include "message/ModuleException.h"
#include "module/ModuleStatus.h"

#include <functional>

namespace Tessel {

namespace {

using ReplyFunction = std::function<DWORD(uint64_t, const std::shared_ptr<Message>&, DWORD)>;

// A message built from the library's texts and header; empty when it could not
// be built.
std::shared_ptr<Message> MessageFromLibrary(const MessageHeader* header, const wchar_t* name, const wchar_t* aux,
                                            const wchar_t* payload)
{
    // makeMessage reports failure by leaving message empty; the header is copied in only for a
    // built message.
    std::shared_ptr<Message> message;
    makeMessage(message, name, aux, payload);
    if (message) {
        importHeader(*message->getHeader(), header);
    }
    return message;
}

// The library's callbacks. No exception leaves them: each ends in
// MODULE_STATUS_UNKNOWN_EXCEPTION.

DWORD MessageTrampoline(void* context, const MessageHeader* header, const wchar_t* name, const wchar_t* aux,
                        const wchar_t* payload) noexcept
{
    try {
        // A delivery with a null context or text is refused before any message is built.
        if (context == nullptr || name == nullptr || aux == nullptr || payload == nullptr) {
            return MODULE_STATUS_INVALID_PARAMETER;
        }
        std::shared_ptr<Message> message = MessageFromLibrary(header, name, aux, payload);
        // The handler's status becomes the callback's result; an empty message from a failed build
        // is still passed to the handler.
        return (*static_cast<MessageHandler*>(context))(std::move(message));
    } catch (...) {
        return MODULE_STATUS_UNKNOWN_EXCEPTION;
    }
}

DWORD ReplyTrampoline(void* context, uint64_t replyIndex, const MessageHeader* header, const wchar_t* name,
                      const wchar_t* aux, const wchar_t* payload, DWORD status) noexcept
{
    try {
        std::shared_ptr<Message> message;
        // A failure status or a missing text leaves message empty, but the reply function is still
        // called with the index and status. The message is built before context is tested.
        if (status == MODULE_STATUS_SUCCESS && name != nullptr && aux != nullptr && payload != nullptr) {
            message = MessageFromLibrary(header, name, aux, payload);
        }
        if (context == nullptr) {
            return MODULE_STATUS_INVALID_PARAMETER;
        }
        // context must be the address of a ReplyFunction given to request; the cast is unchecked.
        return (*static_cast<ReplyFunction*>(context))(replyIndex, message, status);
    } catch (...) {
        return MODULE_STATUS_UNKNOWN_EXCEPTION;
    }
}

}  // namespace

MessageBusShimImpl::MessageBusShimImpl(void* handle, const MessageBusFunctions* functions)
    : handle_(handle), functions_(functions)
{
    // The handle is tested first, so when both are null the handle is the one reported.
    if (handle_ == nullptr) {
        QLOG_ERROR(L"Invalid message bus handle. Throwing ModuleException.");
        throw ModuleException("Invalid message bus handle");
    }
    if (functions_ == nullptr) {
        QLOG_ERROR(L"Invalid message bus functions object. Throwing ModuleException.");
        throw ModuleException("Invalid message bus functions object");
    }
}

MessageBusShimImpl::~MessageBusShimImpl()
{
    // Passes the same &ReplyTrampoline that request registers; the returned status is dropped
    // because a destructor cannot report it.
    functions_->unregisterReplyCallback(handle_, &ReplyTrampoline);
}

DWORD MessageBusShimImpl::publish(std::shared_ptr<Message> message)
{
    if (!message) {
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    // The c_str pointers are valid while message lives, which covers this whole call.
    return functions_->publish(handle_, message->getHeader(), message->getName().c_str(), message->getAux().c_str(),
                               message->getPayload().c_str());
}

DWORD MessageBusShimImpl::request(std::shared_ptr<Message> message, uint64_t replyIndex, void* context,
                                  uint64_t timeout)
{
    if (!message) {
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    // replyIndex and context go to the library unchanged and come back to ReplyTrampoline with the
    // answer.
    return functions_->request(handle_, replyIndex, context, &ReplyTrampoline, message->getHeader(),
                               message->getName().c_str(), message->getAux().c_str(), message->getPayload().c_str(),
                               timeout);
}

DWORD MessageBusShimImpl::unregisterReplyCallback()
{
    return functions_->unregisterReplyCallback(handle_, &ReplyTrampoline);
}

DWORD MessageBusShimImpl::subscribe(const std::wstring& name, void* context)
{
    // The id comes from the library; by the shim contract 0 means failure.
    return functions_->subscribe(handle_, context, &MessageTrampoline, name.c_str());
}

DWORD MessageBusShimImpl::subscribeFilter(const std::wstring& pattern, void* context)
{
    return functions_->subscribeFilter(handle_, context, &MessageTrampoline, pattern.c_str());
}

DWORD MessageBusShimImpl::unsubscribe(DWORD subscriptionId)
{
    return functions_->unsubscribe(handle_, subscriptionId);
}

}  // namespace Tessel
