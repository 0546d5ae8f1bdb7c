#pragma once

#include "HostSupport.h"
#include "SandboxOwners.h"
#include "../bus/SandboxBus.h"
#include "message/MessageBusFunctions.h"

#include <string>

namespace SandboxHost {

// The host's message bus: Pellicor.dll from the host's folder, its function
// table and one open bus handle. Destruction releases the handle, then frees
// the library; modules bound to the bus must be gone by then.
class BusSession {
public:
    explicit BusSession(const std::wstring& path);
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;
    ~BusSession();

    // False after a failure, which has been printed.
    bool ready() const { return handle_ != nullptr; }
    void* handle() const { return handle_; }
    const MessageBusFunctions* functions() const { return functions_; }
    // The sandbox bus's collecting publish; null when the library lacks it.
    SandboxPublishAndCollectFunction publishAndCollect() const { return publishAndCollect_; }

private:
    Sandbox::UniqueLibrary library_;
    const MessageBusFunctions* functions_ = nullptr;
    SandboxPublishAndCollectFunction publishAndCollect_ = nullptr;
    void* handle_ = nullptr;
};

}  // namespace SandboxHost
