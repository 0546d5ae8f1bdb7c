// The module proper over the sandbox bus: requests from several host threads
// while the module is initialised and uninitialised again.

#include "SandboxBusFixture.h"

#include "kdrcmn/KDRCommonAPI.h"
#include "module/ModuleFunctions.h"
#include "module/ModuleHandle.h"
#include "module/Quillon.h"
#include "quillon/QuillonImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using QuillonTest::SandboxBusTest;

// Opens nothing; counts the pages it was asked for.
class CountingUi : public Tessel::KDRCommonAPI {
public:
    // Atomic because OpenInternal is called on bus delivery threads while the test thread reads
    // the count.
    std::atomic<int> pagesOpened{0};

    DWORD ExpandQrexUrl(const wchar_t*, wchar_t**) override { return ERROR_CALL_NOT_IMPLEMENTED; }
    DWORD ExecuteUrl(const wchar_t*) override { return 0; }
    DWORD OpenInternal(const wchar_t* pageId) override
    {
        // Every request asks for firewall.settings, which the mapping turns into this page id.
        EXPECT_STREQ(pageId, L"firewall_settings");
        ++pagesOpened;
        return 0;
    }
    DWORD OpenUrlInContainer(const wchar_t*, const wchar_t*) override { return 0; }
    DWORD OpenApp(const wchar_t*) override { return 0; }
    bool SetLaunchPoint(int) override { return true; }
    DWORD OpenUrl(const wchar_t*, DWORD, DWORD, const wchar_t*) override { return 0; }
};

using QuillonOverBusTest = SandboxBusTest;

TEST_F(QuillonOverBusTest, RequestsWhileTheModuleIsInitialisedAndUninitialisedAgain)
{
    std::wstring definition;
    ASSERT_TRUE(Tessel::loadMappingDefinitionText(definition));
    auto ui = std::make_shared<CountingUi>();
    // The test keeps its own shared_ptr to ui, so the count can still be read after the module is
    // destroyed.
    auto* handle = new ModuleHandle{&Tessel::destroyModule, new Tessel::QuillonImpl(definition, nullptr, ui, nullptr)};
    const ModuleFunctionTable& table = *moduleFunctionTable();
    auto initialize = [&] {
        return table.InitializeModuleV2(handle, L"Quillon", L"", 0, nullptr, nullptr, nullptr, nullptr, handle_,
                                        functions_);
    };
    ASSERT_EQ(initialize(), MODULE_STATUS_SUCCESS);

    // Four senders of 60 requests each make 240 publications.
    constexpr int kSenders = 4;
    constexpr int kRequestsPerSender = 60;
    std::atomic<int> succeeded{0};
    std::atomic<int> refused{0};
    std::atomic<int> unanswered{0};
    std::atomic<int> odd{0};
    std::atomic<int> sendersDone{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&] {
            for (int i = 0; i < kRequestsPerSender; ++i) {
                const auto published = publishAsHost(L"RVX.UI.ShowScreen", L"{\"name\": \"firewall.settings\"}");
                // No subscriber means the module was uninitialised when the request was published.
                if (published.status == MODULE_STATUS_NO_SUBSCRIBERS) {
                    ++unanswered;
                    continue;
                }
                if (published.status != MODULE_STATUS_SUCCESS) {
                    ++odd;  // a delivery that never finished
                    continue;
                }
                for (const SandboxDelivery& delivery : published.deliveries) {
                    // A delivery not made still counts as success at the publish level, so it is
                    // skipped rather than treated as odd.
                    if (!delivery.delivered) {
                        continue;  // unsubscribed before its turn
                    }
                    if (delivery.status == MODULE_STATUS_SUCCESS) {
                        ++succeeded;
                    } else if (delivery.status == MODULE_STATUS_UNSUCCESSFUL) {
                        ++refused;  // arrived before the mapping was read
                    } else {
                        ++odd;
                    }
                }
            }
            ++sendersDone;
        });
    }
    // Cycles the module for as long as requests keep coming, leaving it
    // initialised a moment each time so that requests land in every state.
    int rounds = 0;
    // Each round uninitialises and reinitialises the module, then sleeps 0, 1 or 2 ms in turn,
    // until every sender has finished.
    while (sendersDone.load() < kSenders) {
        EXPECT_EQ(table.UninitializeModule(handle), MODULE_STATUS_SUCCESS) << rounds;
        EXPECT_EQ(initialize(), MODULE_STATUS_SUCCESS) << rounds;
        ::Sleep(rounds++ % 3);
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    // No publication may fall outside the expected outcomes, and each successful delivery must
    // have opened exactly one page.
    EXPECT_EQ(odd.load(), 0);
    EXPECT_GT(succeeded.load(), 0);
    EXPECT_EQ(ui->pagesOpened.load(), succeeded.load());
    EXPECT_EQ(table.UninitializeModule(handle), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(table.DestroyModule(handle), MODULE_STATUS_SUCCESS);
    // The counts vary from run to run and are printed for information only.
    std::printf("%d rounds: delivered %d, refused %d, not subscribed %d\n", rounds, succeeded.load(), refused.load(),
                unanswered.load());
}

}  // namespace
