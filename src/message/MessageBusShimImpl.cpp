#include "message/MessageBusShimImpl.h"

#include "Logging/LogCall.h"
#include "message/ModuleException.h"
#include "module/ModuleStatus.h"

namespace Tessel {

MessageBusShimImpl::MessageBusShimImpl(void* handle, const void* functions) : handle_(handle), functions_(functions)
{
    if (handle_ == nullptr) {
        QLOG_ERROR(L"Invalid message bus handle. Throwing ModuleException.");
        throw ModuleException("Invalid message bus handle");
    }
    if (functions_ == nullptr) {
        QLOG_ERROR(L"Invalid message bus functions object. Throwing ModuleException.");
        throw ModuleException("Invalid message bus functions object");
    }
}

// The calls into the bus function table are being built.
DWORD MessageBusShimImpl::publish(std::shared_ptr<Message>) { return MODULE_STATUS_NOT_IMPLEMENTED; }
DWORD MessageBusShimImpl::request(std::shared_ptr<Message>, uint64_t, void*, uint64_t)
{
    return MODULE_STATUS_NOT_IMPLEMENTED;
}
DWORD MessageBusShimImpl::unregisterReplyCallback() { return MODULE_STATUS_NOT_IMPLEMENTED; }
DWORD MessageBusShimImpl::subscribe(const std::wstring&, void*) { return 0; }
DWORD MessageBusShimImpl::subscribeFilter(const std::wstring&, void*) { return 0; }
DWORD MessageBusShimImpl::unsubscribe(DWORD) { return MODULE_STATUS_NOT_IMPLEMENTED; }

}  // namespace Tessel
