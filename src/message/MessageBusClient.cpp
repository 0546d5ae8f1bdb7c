#include "message/MessageBusClient.h"

#include "Logging/LogCall.h"
#include "message/ModuleException.h"
#include "module/ModuleStatus.h"

namespace Tessel {

MessageBusClient::MessageBusClient()
{
    QLOG_ERROR(L"The message bus library cannot be loaded by name yet.");
    throw ModuleException("Failed to load the message bus library");
}

MessageBusClient::MessageBusClient(std::shared_ptr<MessageBusShim> shim) : shim_(std::move(shim)) {}

DWORD MessageBusClient::publish(std::shared_ptr<Message>) { return MODULE_STATUS_NOT_IMPLEMENTED; }
DWORD MessageBusClient::request(std::shared_ptr<Message>, ReplyCompletion, uint64_t&)
{
    return MODULE_STATUS_NOT_IMPLEMENTED;
}
DWORD MessageBusClient::request(std::shared_ptr<Message>, std::shared_ptr<Reply>&, uint64_t&)
{
    return MODULE_STATUS_NOT_IMPLEMENTED;
}
DWORD MessageBusClient::subscribe(const std::wstring&, const std::wstring&, MessageHandler)
{
    return MODULE_STATUS_NOT_IMPLEMENTED;
}
DWORD MessageBusClient::subscribe(const std::wstring& name, MessageHandler handler)
{
    return subscribe(name, name, std::move(handler));
}
DWORD MessageBusClient::subscribeSession(const std::wstring&, const std::wstring&, MessageHandler)
{
    return MODULE_STATUS_NOT_IMPLEMENTED;
}
DWORD MessageBusClient::subscribeSession(const std::wstring& name, MessageHandler handler)
{
    return subscribeSession(name, name, std::move(handler));
}
DWORD MessageBusClient::subscribeFilter(const std::wstring&, const std::wstring&, MessageHandler)
{
    return MODULE_STATUS_NOT_IMPLEMENTED;
}
DWORD MessageBusClient::subscribeFilter(const std::wstring& pattern, MessageHandler handler)
{
    return subscribeFilter(pattern, pattern, std::move(handler));
}
DWORD MessageBusClient::subscribeFilterSession(const std::wstring&, const std::wstring&, MessageHandler)
{
    return MODULE_STATUS_NOT_IMPLEMENTED;
}
DWORD MessageBusClient::subscribeFilterSession(const std::wstring& pattern, MessageHandler handler)
{
    return subscribeFilterSession(pattern, pattern, std::move(handler));
}
DWORD MessageBusClient::unsubscribe(const std::wstring&) { return MODULE_STATUS_NOT_IMPLEMENTED; }

DWORD MessageBusClient::dispatchDirectMessage(std::shared_ptr<Message>) { return MODULE_STATUS_SUCCESS; }

}  // namespace Tessel
