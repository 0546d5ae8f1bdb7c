#include "Commands.h"

#include "BusSession.h"
#include "ModuleSession.h"

#include <cstdio>
#include <vector>

namespace SandboxHost {

namespace {

// How long a send waits for its deliveries to finish.
constexpr DWORD kDeliveryWaitMilliseconds = 10000;

std::wstring BusPath()
{
    return HostFolder() + L"Pellicor.dll";
}

// Publishes on the bus as the host and prints each subscriber's result.
bool Publish(const BusSession& bus, const std::wstring& name, const std::wstring& payload)
{
    const auto publishAndCollect = bus.publishAndCollect();
    if (publishAndCollect == nullptr) {
        std::printf("the bus cannot report deliveries\n");
        return false;
    }
    MessageHeader header{};
    header.version = 1;
    header.totalSize = static_cast<uint32_t>(108 + 2 * (name.size() + 1 + 1 + payload.size() + 1));
    header.layoutVersion = 2;
    header.extensionTag = 11;
    header.extensionLength = 8;
    std::vector<SandboxDelivery> results(64);
    DWORD count = 0;
    const DWORD status = publishAndCollect(bus.handle(), &header, name.c_str(), L"", payload.c_str(),
                                           kDeliveryWaitMilliseconds, results.data(),
                                           static_cast<DWORD>(results.size()), &count);
    if (status == MODULE_STATUS_NO_SUBSCRIBERS) {
        std::printf("send %ls: nobody is subscribed\n", name.c_str());
        return true;
    }
    for (DWORD i = 0; i < count && i < results.size(); ++i) {
        const SandboxDelivery& delivery = results[i];
        if (delivery.delivered) {
            std::printf("send %ls: subscriber %lu returned 0x%08lX %s\n", name.c_str(), delivery.subscriptionId,
                        delivery.status, StatusText(delivery.status));
        } else {
            std::printf("send %ls: subscriber %lu unsubscribed before delivery\n", name.c_str(),
                        delivery.subscriptionId);
        }
    }
    return Report("publish", status);
}

}  // namespace

std::wstring DefaultModulePath()
{
    return HostFolder() + L"Quillon.dll";
}

int RunCommand(const std::wstring& modulePath)
{
    bool ok = false;
    {
        BusSession bus(BusPath());
        if (!bus.ready()) {
            return 1;
        }
        ModuleSession module(modulePath, bus);
        module.step("StartModule", &ModuleFunctionTable::StartModule);
        module.step("StopModule", &ModuleFunctionTable::StopModule);
        ok = module.finish();
    }
    std::printf("%s\n", ok ? "all steps succeeded" : "a step failed");
    return ok ? 0 : 1;
}

int SendCommand(const std::wstring& name, const std::wstring& payload)
{
    bool ok = false;
    {
        BusSession bus(BusPath());
        if (!bus.ready()) {
            return 1;
        }
        ModuleSession module(DefaultModulePath(), bus);
        module.step("StartModule", &ModuleFunctionTable::StartModule);
        const bool sent = module.ok() && Publish(bus, name, payload);
        module.step("StopModule", &ModuleFunctionTable::StopModule);
        ok = module.finish() && sent;
    }
    std::printf("%s\n", ok ? "all steps succeeded" : "a step failed");
    return ok ? 0 : 1;
}

}  // namespace SandboxHost
