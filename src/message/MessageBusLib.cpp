/*
 * Binds the client to the host's bus library directly. The constructor loads the library unless
 * one is given, asks it for the function table by interface version, opens a bus handle, and
 * builds a MessageBusShimImpl over handle and table unless an inner shim is given. Every shim
 * operation then goes straight to inner_. Teardown runs in reverse: inner first, so a
 * MessageBusShimImpl unregisters its reply callback while the handle is still open, then the
 * handle, then the library that supplied the table.
 */
#include "message/MessageBusLib.h"

#include "Logging/LogCall.h"
#include "message/MessageBusShimImpl.h"
#include "message/ModuleException.h"
#include "module/ModuleStatus.h"
#include "performance/PerfTimer.h"

#include <utility>

namespace Tessel {

const LibraryDescriptor& messageBusLibraryDescriptor()
{
    // A function-local static, built once on the first call and shared by every MessageBusLib that
    // loads its own library.
    static const LibraryDescriptor descriptor{L"Pellicor.dll", {L"$(App.Folder)", L"$(Plexa.InstallDir)"}};
    return descriptor;
}

MessageBusLib::MessageBusLib(std::shared_ptr<SharedLibrary> library, std::shared_ptr<MessageBusShim> inner)
    : library_(std::move(library)), inner_(std::move(inner))
{
    internal::PerfTimer timer(L"MessageBusLib::MessageBusLib");
    if (!library_) {
        library_ = std::make_shared<SharedLibrary>(messageBusLibraryDescriptor());
    }
    // A null result is the only failure tested before the table is used.
    functions_ =
        static_cast<const MessageBusFunctions*>(library_->getFunctions()->createObject(kMessageBusInterfaceVersion));
    if (functions_ == nullptr) {
        QLOG_ERROR(L"Failed to get message bus functions object. Throwing ModuleException.");
        throw ModuleException("Failed to get message bus functions object");
    }
    // On failure no handle was opened, so nothing is released before the throw; library_ is
    // dropped with the half-built object.
    const DWORD status = functions_->getBusHandle(&handle_);
    if (status != MODULE_STATUS_SUCCESS) {
        QLOG_ERROR(L"Failed to get message bus handle. Error code: %ls(%lu). Throwing ModuleException.",
                   moduleStatusName(status), status);
        throw ModuleException("Failed to get message bus handle");
    }
    // Only the default inner needs the handle; a given inner is used as is, while the handle is
    // still opened here and released later.
    if (!inner_) {
        try {
            inner_ = std::make_shared<MessageBusShimImpl>(handle_, functions_);
        } catch (...) {
            // The destructor does not run for a constructor that throws.
            releaseHandle();
            throw;
        }
    }
}

MessageBusLib::~MessageBusLib()
{
    // functions_ comes from the library, so the library must outlive the handle release and the
    // inner shim.
    inner_.reset();
    releaseHandle();
    library_.reset();
}

void MessageBusLib::releaseHandle() noexcept
{
    // The noexcept lambda with a catch-all keeps both the destructor and the constructor's cleanup
    // from throwing, even when the library call or the logging throws.
    [this]() noexcept {
        try {
            const DWORD status = functions_->releaseBusHandle(handle_);
            if (status != MODULE_STATUS_SUCCESS) {
                QLOG_WARNING(L"Failed to release message bus. Error code %ls(%lu).", moduleStatusName(status), status);
            }
        } catch (...) {
            // Releasing goes on to the library either way.
        }
    }();
}

DWORD MessageBusLib::publish(std::shared_ptr<Message> message)
{
    return inner_->publish(std::move(message));
}

DWORD MessageBusLib::request(std::shared_ptr<Message> message, uint64_t replyIndex, void* context, uint64_t timeout)
{
    return inner_->request(std::move(message), replyIndex, context, timeout);
}

DWORD MessageBusLib::unregisterReplyCallback()
{
    return inner_->unregisterReplyCallback();
}

DWORD MessageBusLib::subscribe(const std::wstring& name, void* context)
{
    return inner_->subscribe(name, context);
}

DWORD MessageBusLib::subscribeFilter(const std::wstring& pattern, void* context)
{
    return inner_->subscribeFilter(pattern, context);
}

DWORD MessageBusLib::unsubscribe(DWORD subscriptionId)
{
    return inner_->unsubscribe(subscriptionId);
}

}  // namespace Tessel
