/*
 * Implements the module base. The constructor supplies an IOC container when none is given.
 * baseInitialize stores the module's name, text and properties, keeps the module manager and bus,
 * and registers the bus in the container under the default name. Every protected bus operation
 * goes through forward, which calls the stored bus or returns MODULE_STATUS_INVALID_STATE when
 * there is none. releaseMessageBus undoes the registration and drops the bus; the destructor calls
 * it, and a second call does nothing.
 */
#include "module/BaseModule.h"

#include "Logging/LogCall.h"
#include "message/MessageBusClient.h"

namespace Tessel {

// A null container is replaced by a fresh empty one, so container_ is never null afterwards.
BaseModule::BaseModule(std::shared_ptr<Basalt::IOCContainer> container)
    : container_(container ? std::move(container) : std::make_shared<Basalt::IOCContainer>())
{
}

BaseModule::~BaseModule()
{
    // The container's reference is removed here, before container_ itself is destroyed with the
    // members.
    releaseMessageBus();
}

void BaseModule::releaseMessageBus()
{
    // Only a held bus has a registration to remove, so a repeated call, or one before a successful
    // baseInitialize, changes nothing.
    if (messageBus_) {
        container_->unregister<MessageBus>(Basalt::kDefaultRegistrationName);
        messageBus_.reset();
    }
}

ModuleStatus BaseModule::baseInitialize(const std::wstring& name, const std::wstring& text2,
                                        const PropertyMap& properties,
                                        std::shared_ptr<internal::ModuleManagerShim> moduleManager,
                                        std::shared_ptr<MessageBus> messageBus)
{
    // The address tests let a caller pass the module's own members back, e.g.
    // baseInitialize(moduleName(), moduleText2(), properties(), ...), without assigning a value to
    // itself.
    if (&name != &moduleName_) {
        moduleName_ = name;
    }
    if (&text2 != &moduleText2_) {
        moduleText2_ = text2;
    }
    if (&properties != &properties_) {
        properties_ = properties;
    }
    // Name, text and properties are already stored when a null manager or bus is refused. A
    // refused bus still leaves the new manager in place.
    if (!moduleManager) {
        QLOG_ERROR(L"Invalid module manager object passed to base initialize.");
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    moduleManager_ = std::move(moduleManager);
    if (!messageBus) {
        QLOG_ERROR(L"Invalid message bus object passed to base initialize.");
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    messageBus_ = std::move(messageBus);
    // Replaces any earlier MessageBus registration under the default name, so a second
    // baseInitialize points the container at the new bus.
    container_->registerInstance<MessageBus>(Basalt::kDefaultRegistrationName, messageBus_);
    return MODULE_STATUS_SUCCESS;
}

ModuleStatus BaseModule::directMessage(std::shared_ptr<Message> message)
{
    // Direct messages need the concrete MessageBusClient. Any other MessageBus, or none, gives
    // MODULE_STATUS_INVALID_STATE, because dynamic_cast of a null pointer is null.
    auto* client = dynamic_cast<MessageBusClient*>(messageBus_.get());
    if (client == nullptr) {
        QLOG_ERROR(L"Failed to process direct message. Invalid message bus client.");
        return MODULE_STATUS_INVALID_STATE;
    }
    return client->dispatchDirectMessage(std::move(message));
}

DWORD BaseModule::publish(std::shared_ptr<Message> message)
{
    // The lambda captures by reference and runs at once inside forward, so message is moved into
    // the bus only when a bus exists.
    return forward([&](MessageBus& bus) { return bus.publish(std::move(message)); });
}

DWORD BaseModule::request(std::shared_ptr<Message> message, ReplyCompletion completion, uint64_t& timeout)
{
    // timeout is a reference and reaches the bus as one, so the caller sees any value the bus
    // writes to it.
    return forward([&](MessageBus& bus) { return bus.request(std::move(message), std::move(completion), timeout); });
}

DWORD BaseModule::request(std::shared_ptr<Message> message, std::shared_ptr<Reply>& reply, uint64_t& timeout)
{
    return forward([&](MessageBus& bus) { return bus.request(std::move(message), reply, timeout); });
}

DWORD BaseModule::subscribe(const std::wstring& name, const std::wstring& alias, MessageHandler handler)
{
    return forward([&](MessageBus& bus) { return bus.subscribe(name, alias, std::move(handler)); });
}

DWORD BaseModule::subscribe(const std::wstring& name, MessageHandler handler)
{
    return forward([&](MessageBus& bus) { return bus.subscribe(name, std::move(handler)); });
}

DWORD BaseModule::subscribeSession(const std::wstring& name, const std::wstring& alias, MessageHandler handler)
{
    return forward([&](MessageBus& bus) { return bus.subscribeSession(name, alias, std::move(handler)); });
}

DWORD BaseModule::subscribeSession(const std::wstring& name, MessageHandler handler)
{
    return forward([&](MessageBus& bus) { return bus.subscribeSession(name, std::move(handler)); });
}

DWORD BaseModule::subscribeFilter(const std::wstring& pattern, const std::wstring& alias, MessageHandler handler)
{
    return forward([&](MessageBus& bus) { return bus.subscribeFilter(pattern, alias, std::move(handler)); });
}

DWORD BaseModule::subscribeFilter(const std::wstring& pattern, MessageHandler handler)
{
    return forward([&](MessageBus& bus) { return bus.subscribeFilter(pattern, std::move(handler)); });
}

DWORD BaseModule::subscribeFilterSession(const std::wstring& pattern, const std::wstring& alias,
                                         MessageHandler handler)
{
    return forward(
        [&](MessageBus& bus) { return bus.subscribeFilterSession(pattern, alias, std::move(handler)); });
}

DWORD BaseModule::subscribeFilterSession(const std::wstring& pattern, MessageHandler handler)
{
    return forward([&](MessageBus& bus) { return bus.subscribeFilterSession(pattern, std::move(handler)); });
}

DWORD BaseModule::unsubscribe(const std::wstring& alias)
{
    return forward([&](MessageBus& bus) { return bus.unsubscribe(alias); });
}

}  // namespace Tessel
