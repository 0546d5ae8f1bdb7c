#pragma once

#include "dll/SharedLibrary.h"
#include "message/MessageBusFunctions.h"
#include "message/MessageBusShim.h"

#include <memory>

namespace Tessel {

// The host's message-bus library: "Pellicor.dll", looked for in the host
// executable's folder, then in the platform's install folder.
const LibraryDescriptor& messageBusLibraryDescriptor();

// A bus that this program binds itself: loads the library, opens a bus handle
// and owns it; the shim operations go to inner. Destruction releases inner
// (which unregisters the reply callback), then the handle, then the library.
class MessageBusLib : public MessageBusShim {
public:
    // Empty pointers mean the real library and a MessageBusShimImpl over the
    // opened handle. Throws ModuleException (also from SharedLibrary) when the
    // bus cannot be bound; nothing stays open then.
    explicit MessageBusLib(std::shared_ptr<SharedLibrary> library = nullptr,
                           std::shared_ptr<MessageBusShim> inner = nullptr);
    MessageBusLib(const MessageBusLib&) = delete;
    MessageBusLib& operator=(const MessageBusLib&) = delete;
    ~MessageBusLib() override;

    DWORD publish(std::shared_ptr<Message> message) override;
    DWORD request(std::shared_ptr<Message> message, uint64_t replyIndex, void* context, uint64_t timeout) override;
    DWORD unregisterReplyCallback() override;
    DWORD subscribe(const std::wstring& name, void* context) override;
    DWORD subscribeFilter(const std::wstring& pattern, void* context) override;
    DWORD unsubscribe(DWORD subscriptionId) override;

private:
    // Releases the handle; a failure is a Warning record, never an exception.
    void releaseHandle() noexcept;

    std::shared_ptr<SharedLibrary> library_;
    std::shared_ptr<MessageBusShim> inner_;
    void* handle_ = nullptr;
    const MessageBusFunctions* functions_ = nullptr;
};

}  // namespace Tessel
