/*
 * Loads the bus library, takes its function table from CreateObject, notes the optional collecting
 * publish and opens one bus handle. A failure at any step returns early with handle_ still null,
 * so ready() is false. The destructor releases only a handle that was opened, and the library
 * member is freed after that.
 */
#include "BusSession.h"

#include <cstdio>

namespace SandboxHost {

BusSession::BusSession(const std::wstring& path) : library_(LoadLibraryReporting(path))
{
    if (!library_) {
        return;
    }
    using CreateObjectFunction = const MessageBusFunctions* (*)(uint32_t);
    auto createObject = Export<CreateObjectFunction>(library_.get(), "CreateObject");
    functions_ = createObject != nullptr ? createObject(kMessageBusInterfaceVersion) : nullptr;
    if (functions_ == nullptr) {
        std::printf("%ls gives no message bus functions\n", path.c_str());
        return;
    }
    publishAndCollect_ = Export<SandboxPublishAndCollectFunction>(library_.get(), kSandboxPublishAndCollectExport);
    std::printf("bus                %ls\n", path.c_str());
    void* handle = nullptr;
    if (Report("getBusHandle", functions_->getBusHandle(&handle))) {
        handle_ = handle;
    }
}

BusSession::~BusSession()
{
    if (handle_ != nullptr) {
        Report("releaseBusHandle", functions_->releaseBusHandle(handle_));
    }
}

}  // namespace SandboxHost
