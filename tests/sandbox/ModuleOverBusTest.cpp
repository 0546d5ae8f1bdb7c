/*
 * Drives a probe module through the exported function table over the sandbox bus and checks what
 * reaches the module and what the host gets back. ProbeModule subscribes one name in initialize
 * and drops it in uninitialize, recording each delivery under a mutex together with the thread it
 * arrived on. The test keeps a raw pointer to read those records while the handle owns the module.
 * The cases cover bus deliveries and direct calls, subscriptions ending with uninitialisation or
 * destruction, and initialisation refused when the bus handle or function table is null.
 */
#include "SandboxBusFixture.h"

#include "module/BaseModule.h"
#include "module/ModuleFunctions.h"
#include "module/ModuleHandle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

namespace {

using QuillonTest::SandboxBusTest;
using Tessel::Message;

// Stands in for the module proper: subscribes one name while initialised and
// answers every delivery with MODULE_STATUS_DATA_ERROR, so that the host can
// tell the answer apart.
class ProbeModule : public Tessel::BaseModule {
public:
    ModuleStatus initialize() override
    {
        // Bus deliveries run on other threads, so the record is appended under mutex_. Returning
        // MODULE_STATUS_DATA_ERROR makes the module's answer distinguishable from success.
        return subscribe(L"E2E.Probe", [this](std::shared_ptr<Message> message) {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back({message->getName(), message->getPayload(), *message->getHeader(), ::GetCurrentThreadId()});
            return MODULE_STATUS_DATA_ERROR;
        });
    }
    ModuleStatus uninitialize() override { return unsubscribe(L"E2E.Probe"); }

    struct Seen {
        std::wstring name;
        std::wstring payload;
        MessageHeader header;
        DWORD thread;
    };
    // Returns a copy taken under the lock, so callers can inspect it while deliveries continue.
    std::vector<Seen> seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

class ModuleOverBusTest : public SandboxBusTest {
protected:
    // A handle as NewModule makes it, over a probe module; DestroyModule frees it.
    ModuleHandle* newProbe(ProbeModule*& probe)
    {
        probe = new ProbeModule;
        // The deleter frees the probe when DestroyModule frees the handle, so the raw pointer in
        // probe is valid only until then.
        return new ModuleHandle{[](Tessel::Module* module) { delete module; }, probe};
    }

    // Bound once per fixture to the exported table.
    const ModuleFunctionTable& table_ = *moduleFunctionTable();
};

TEST_F(ModuleOverBusTest, AModuleInitialisedOverTheBusReceivesWhatTheHostPublishesAndDelivers)
{
    ProbeModule* probe = nullptr;
    ModuleHandle* handle = newProbe(probe);
    ASSERT_EQ(0u, table_.InitializeModuleV2(handle, L"Probe", L"", 0, nullptr, nullptr, nullptr, nullptr, handle_,
                                            functions_));

    MessageHeader header = Tessel::defaultMessageHeader();
    // One altered header byte lets the later comparison show that the module received the caller's
    // header rather than the default one.
    header.hostData[5] = 0x55;
    const auto published = publishAsHost(L"E2E.Probe", L"{\"via\":\"bus\"}", &header);
    EXPECT_EQ(0u, published.status);
    ASSERT_EQ(1u, published.deliveries.size());
    EXPECT_EQ(MODULE_STATUS_DATA_ERROR, published.deliveries[0].status) << "the module's status reaches the host";

    // A direct message to the subscribed name runs the handler on this thread. One to an
    // unsubscribed name still returns 0 but is not recorded, which is why two records are
    // expected.
    EXPECT_EQ(0u, table_.DirectMessage(handle, &header, L"E2E.Probe", L"aux", L"{\"via\":\"direct\"}"));
    EXPECT_EQ(0u, table_.DirectMessage(handle, nullptr, L"E2E.Other", L"", L""));

    const auto seen = probe->seen();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(L"{\"via\":\"bus\"}", seen[0].payload);
    EXPECT_NE(::GetCurrentThreadId(), seen[0].thread) << "bus deliveries come on the bus's threads";
    EXPECT_EQ(L"{\"via\":\"direct\"}", seen[1].payload);
    EXPECT_EQ(::GetCurrentThreadId(), seen[1].thread) << "direct messages on the caller's";
    for (const auto& s : seen) {
        // Both records carry the header bytes exactly as sent, whether they came over the bus or
        // directly.
        EXPECT_EQ(0, std::memcmp(&header, &s.header, sizeof(header))) << s.payload.c_str();
    }

    EXPECT_EQ(0u, table_.UninitializeModule(handle));
    EXPECT_EQ(MODULE_STATUS_NO_SUBSCRIBERS, publishAsHost(L"E2E.Probe", L"", &header).status);
    EXPECT_EQ(0u, table_.DestroyModule(handle));
}

TEST_F(ModuleOverBusTest, DestroyingAModuleDropsItsRemainingSubscriptions)
{
    ProbeModule* probe = nullptr;
    ModuleHandle* handle = newProbe(probe);
    ASSERT_EQ(0u, table_.InitializeModuleV2(handle, L"Probe", L"", 0, nullptr, nullptr, nullptr, nullptr, handle_,
                                            functions_));
    ASSERT_EQ(1u, publishAsHost(L"E2E.Probe", L"").deliveries.size());
    // DestroyModule on its own must also remove the subscription.
    EXPECT_EQ(0u, table_.DestroyModule(handle));  // without UninitializeModule
    EXPECT_EQ(MODULE_STATUS_NO_SUBSCRIBERS, publishAsHost(L"E2E.Probe", L"").status);
}

TEST_F(ModuleOverBusTest, ABusThatCannotBeMadeFailsInitialisation)
{
    struct Case {
        const char* what;
        bool nullHandle;
        bool nullTable;
    };
    const Case cases[] = {
        {"V2 without a bus handle", true, false},
        {"V2 without a function table", false, true},
    };
    for (const Case& c : cases) {
        ProbeModule* probe = nullptr;
        ModuleHandle* handle = newProbe(probe);
        const ModuleStatus status =
            table_.InitializeModuleV2(handle, L"Probe", L"", 0, nullptr, nullptr, nullptr, nullptr,
                                      c.nullHandle ? nullptr : handle_, c.nullTable ? nullptr : functions_);
        // Either null makes initialisation fail with nothing subscribed, and the handle can still
        // be destroyed afterwards.
        EXPECT_EQ(MODULE_STATUS_UNKNOWN_EXCEPTION, status) << c.what;
        EXPECT_EQ(MODULE_STATUS_NO_SUBSCRIBERS, publishAsHost(L"E2E.Probe", L"").status) << c.what;
        EXPECT_EQ(0u, table_.DestroyModule(handle));
    }
}

}  // namespace
