#pragma once

#include "message/MessageBus.h"
#include "module/IOCContainer.h"
#include "module/Module.h"
#include "module/ModuleManagerShim.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace Tessel {

using PropertyMap = std::unordered_map<std::wstring, std::wstring>;

// Base of every module object: binds it to the host's module manager and
// message bus and offers the bus to the derived module by forwarding. The
// lifecycle operations do nothing and succeed. Bus operations before a
// successful baseInitialize return MODULE_STATUS_INVALID_STATE.
class BaseModule : public Module, protected MessageBus {
public:
    explicit BaseModule(std::shared_ptr<Basalt::IOCContainer> container = nullptr);
    ~BaseModule() override;

    ModuleStatus initialize() override { return MODULE_STATUS_SUCCESS; }
    ModuleStatus start() override { return MODULE_STATUS_SUCCESS; }
    ModuleStatus stop() override { return MODULE_STATUS_SUCCESS; }
    ModuleStatus uninitialize() override { return MODULE_STATUS_SUCCESS; }

    virtual ModuleStatus baseInitialize(const std::wstring& name, const std::wstring& text2,
                                        const PropertyMap& properties,
                                        std::shared_ptr<internal::ModuleManagerShim> moduleManager,
                                        std::shared_ptr<MessageBus> messageBus);

    ModuleStatus directMessage(std::shared_ptr<Message> message);

    const std::wstring& moduleName() const noexcept { return moduleName_; }
    const std::wstring& moduleText2() const noexcept { return moduleText2_; }
    const PropertyMap& properties() const noexcept { return properties_; }
    const Basalt::IOCContainer& container() const noexcept { return *container_; }
    const std::shared_ptr<internal::ModuleManagerShim>& moduleManager() const noexcept { return moduleManager_; }
    const std::shared_ptr<MessageBus>& messageBus() const noexcept { return messageBus_; }

protected:
    // Lets go of the message bus and of its registration in the container.
    // When the module held the last references, as it does for the bus the
    // entry points make, the bus client goes now and drops every subscription
    // it still has, so no delivery runs after this returns. A derived module
    // whose deliveries read its own members calls this first in its
    // destructor: the base's members outlive the derived ones.
    void releaseMessageBus();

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

private:
    template <typename Operation>
    DWORD forward(Operation&& operation)
    {
        return messageBus_ ? operation(*messageBus_) : MODULE_STATUS_INVALID_STATE;
    }

    std::shared_ptr<Basalt::IOCContainer> container_;
    std::wstring moduleName_;
    std::wstring moduleText2_;
    PropertyMap properties_;
    std::shared_ptr<internal::ModuleManagerShim> moduleManager_;
    std::shared_ptr<MessageBus> messageBus_;
};

}  // namespace Tessel
