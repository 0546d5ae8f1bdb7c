/*
 * Checks how the module builds its screen-name to page-id mapping from a definition text, and how
 * its lifecycle drives the message bus. initialize subscribes each request name in a fixed order
 * and then processes the mapping. Each delivery turns a handler's boolean into a module status.
 * uninitialize unsubscribes each name and clears the mapping. LifecycleFixture binds a module to a
 * strict bus substitute that records names and keeps callbacks, while the last test races
 * deliveries against teardown through a shared TeardownWatch.
 */
#include "quillon/QuillonFixture.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace QuillonTest;
using ::testing::_;
using ::testing::Invoke;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrictMock;

// The seven request names, in the order initialize subscribes them and uninitialize unsubscribes
// them.
const std::vector<std::wstring> kRequestNames = {
    L"RVX.UI.ShowScreen",       L"RVX.UI.ShowInBrowser", L"RVX.UI.ShowInContainer", L"RVX.UI.ShowWithPageID",
    L"RVX.UI.ShowWithResource", L"RVX.UI.ShowWaymark",   L"RVX.UI.OpenUrl",
};

using Mapping = std::map<std::wstring, std::wstring>;

// Copies into an ordered map, so comparisons and failure output do not depend on hash order.
Mapping Sorted(const std::unordered_map<std::wstring, std::wstring>& table)
{
    return Mapping(table.begin(), table.end());
}

using MappingFixture = QuillonFixture;

TEST_F(MappingFixture, CompiledInDefinitionGivesItsFifteenPairs)
{
    auto module = makeMappedModule();
    const Mapping expected = {
        {L"antivirus.run_scan", L"run_a_scan"},
        {L"antivirus.real_time_scan_settings", L"scan_settings"},
        {L"antivirus.scheduled_scan_settings", L"schedule_scan"},
        {L"antivirus.quarantined_items", L"quarantined_items"},
        {L"firewall.settings", L"firewall_settings"},
        {L"update.personalization", L"personalization"},
        {L"update.automatic_update_settings", L"update_settings"},
        {L"varnel.settings", L"varnel"},
        {L"vulnerability.settings", L"vul_main"},
        {L"shredder.settings", L"shredder"},
        {L"antispam.settings", L"antispam_settings"},
        {L"network_manager.settings", L"network_manager"},
        {L"parental_controls.settings", L"kpc_settings"},
        {L"general.settings", L"general_settings"},
        {L"support", L"help_support"},
    };
    EXPECT_EQ(Sorted(module->mappingSnapshot()), expected);
}

// Each invalid definition makes processMapping fail with its records. left is what the mapping
// holds afterwards: entries added before the failing element are kept.
TEST_F(MappingFixture, InvalidDefinitionsFailWithTheirRecords)
{
    // Worked cases: "Screens" counts as missing because the member name is case-sensitive. An
    // object where the array belongs, or a non-object element, is refused by type. A missing,
    // non-string or empty name or page_id is refused. A repeated name "a" fails on the third
    // element, with a and b already added.
    struct Case {
        const wchar_t* definition;
        std::vector<std::wstring> errors;
        Mapping left;
    } cases[] = {
        {L"", {L"String empty, not valid JSON", L"Mapping definition is invalid, not parsable"}, {}},
        {L"{} {}", {L"String is not valid JSON, 2", L"Mapping definition is invalid, not parsable"}, {}},
        {L"[1, 2]", {L"Mapping definition invalid, missing screens member"}, {}},
        {L"{\"Screens\": []}", {L"Mapping definition invalid, missing screens member"}, {}},
        {L"{\"screens\": {}}", {L"Mapping definition invalid, screens member invalid type"}, {}},
        {L"{\"screens\": [{\"name\": \"a\", \"page_id\": \"1\"}, 3]}",
         {L"Mapping definition invalid, screens element invalid type"},
         {{L"a", L"1"}}},
        {L"{\"screens\": [{\"page_id\": \"p\"}]}",
         {L"Failed to get string member, not found", L"Mapping definition invalid, screen member missing name member"},
         {}},
        {L"{\"screens\": [{\"name\": 5, \"page_id\": \"p\"}]}",
         {L"Failed to get string member, not string type",
          L"Mapping definition invalid, screen member missing name member"},
         {}},
        {L"{\"screens\": [{\"name\": \"a\", \"page_id\": \"\"}]}",
         {L"Failed to get string member, empty", L"Mapping definition invalid, unable to get 'page_id' member"},
         {}},
        {L"{\"screens\": [{\"name\": \"a\", \"page_id\": \"1\"}, {\"name\": \"b\", \"page_id\": \"2\"},"
         L" {\"name\": \"a\", \"page_id\": \"3\"}]}",
         {L"Failed to add mapping entry"},
         {{L"a", L"1"}, {L"b", L"2"}}},
    };
    // A fresh module per case, so no mapping carries over between definitions.
    for (const Case& c : cases) {
        auto module = makeModule(c.definition);
        LogCapture log;
        EXPECT_FALSE(module->processMapping()) << c.definition;
        EXPECT_EQ(log.texts(4), c.errors) << c.definition;
        EXPECT_EQ(Sorted(module->mappingSnapshot()), c.left) << c.definition;
    }
}

// With repeated member names the first occurrence wins at every level: name "a" and page_id "p"
// are used, and the later "screens": 5 is ignored. An empty screens array succeeds and leaves the
// mapping empty.
TEST_F(MappingFixture, FirstOfRepeatedMemberNamesIsUsed)
{
    auto module = makeModule(L"{\"screens\": [{\"name\": \"a\", \"name\": 7, \"page_id\": \"p\", \"page_id\": 1}],"
                             L" \"screens\": 5}");
    EXPECT_TRUE(module->processMapping());
    EXPECT_EQ(Sorted(module->mappingSnapshot()), (Mapping{{L"a", L"p"}}));
    auto empty = makeModule(L"{\"screens\": []}");
    EXPECT_TRUE(empty->processMapping());
    EXPECT_TRUE(empty->mappingSnapshot().empty());
}

// A module bound to a substitute bus that keeps the delivery callbacks.
class LifecycleFixture : public QuillonFixture {
protected:
    // Strict, so only the subscribe calls that acceptSubscriptions permits are allowed.
    std::shared_ptr<StrictMock<MockMessageBus>> bus = std::make_shared<StrictMock<MockMessageBus>>();
    // Delivery callbacks by request name, as the bus received them.
    std::map<std::wstring, Tessel::MessageHandler> deliveries;
    // Every name passed to subscribe, including refused ones, in call order.
    std::vector<std::wstring> subscribed;

    // Hands the bus to the module through baseInitialize and returns the same module.
    std::unique_ptr<Tessel::QuillonImpl> bind(std::unique_ptr<Tessel::QuillonImpl> module)
    {
        EXPECT_EQ(module->baseInitialize(L"Quillon", L"", {},
                                         std::make_shared<Tessel::internal::ModuleManagerShim>(nullptr, nullptr), bus),
                  MODULE_STATUS_SUCCESS);
        return module;
    }

    // The bus accepts every subscription except the refused one (1-based; 0: none).
    void acceptSubscriptions(size_t refused = 0, DWORD refusal = MODULE_STATUS_UNSUCCESSFUL)
    {
        EXPECT_CALL(*bus, subscribe(_, _))
            .WillRepeatedly(Invoke([this, refused, refusal](const std::wstring& name, Tessel::MessageHandler handler) {
                subscribed.push_back(name);
                // subscribed has just grown, so its size is the 1-based index of this call;
                // refused = 0 never matches, since the size is at least 1 here.
                if (subscribed.size() == refused) {
                    return refusal;
                }
                // Only accepted subscriptions keep a callback, so after one refusal deliveries has
                // one entry fewer than subscribed.
                deliveries[name] = std::move(handler);
                return DWORD{0};
            }));
    }

    // Message with the given name and payload and an empty second text.
    static std::shared_ptr<Tessel::Message> message(const std::wstring& name, const std::wstring& payload)
    {
        return std::make_shared<Tessel::Message>(name, L"", payload);
    }
};

// The mapping is read only after all seven subscriptions, yielding the fifteen compiled-in pairs;
// the level-1 records mark the start and the success.
TEST_F(LifecycleFixture, InitializeSubscribesInTableOrderThenReadsTheMapping)
{
    std::wstring definition;
    ASSERT_TRUE(Tessel::loadMappingDefinitionText(definition));
    auto module = bind(makeModule(definition));
    acceptSubscriptions();
    LogCapture log;
    EXPECT_EQ(module->initialize(), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(subscribed, kRequestNames);
    EXPECT_EQ(module->mappingSnapshot().size(), 15u);
    EXPECT_EQ(log.texts(1), (std::vector<std::wstring>{L"Initializing module", L"Successfully initialized module"}));

    // A second initialize subscribes again and fails on the first screen name.
    LogCapture again;
    EXPECT_EQ(module->initialize(), MODULE_STATUS_UNSUCCESSFUL);
    // 7 + 7 = 14 names: every subscription is accepted again before the mapping step fails.
    EXPECT_EQ(subscribed.size(), 14u);
    EXPECT_EQ(again.texts(4), (std::vector<std::wstring>{L"Failed to add mapping entry",
                                                         L"Failed to process request mapping definition"}));
}

// The third subscription is refused with 0x8000000E. initialize returns that code and makes no
// further subscriptions, the two earlier callbacks stay, and the mapping is never processed. The
// record prints the code in lowercase hex.
TEST_F(LifecycleFixture, RefusedSubscriptionStopsInitialize)
{
    auto fresh = bind(makeModule(L"{\"screens\": [{\"name\": \"a\", \"page_id\": \"p\"}]}"));
    acceptSubscriptions(3, 0x8000000E);
    LogCapture log;
    EXPECT_EQ(fresh->initialize(), 0x8000000Eu);
    EXPECT_EQ(subscribed, (std::vector<std::wstring>{kRequestNames[0], kRequestNames[1], kRequestNames[2]}));
    EXPECT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(log.texts(4), std::vector<std::wstring>{L"Failed to attach message handlers, return code: 0x8000000e"});
    EXPECT_TRUE(fresh->mappingSnapshot().empty());
}

// An unparsable definition fails initialize only after all seven subscriptions, since the mapping
// is processed last.
TEST_F(LifecycleFixture, InvalidMappingFailsAfterEverySubscription)
{
    auto module = bind(makeModule(L"not json"));
    acceptSubscriptions();
    EXPECT_EQ(module->initialize(), MODULE_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(subscribed, kRequestNames);
}

// The delivery callback returns MODULE_STATUS_SUCCESS when the handler returns true and
// MODULE_STATUS_UNSUCCESSFUL otherwise. A null message fails without any parse records. Each
// failure adds the callback's own record naming the request, logged from the lambda inside
// attachMessageHandlers.
TEST_F(LifecycleFixture, DeliveryTurnsTheHandlerResultIntoAStatus)
{
    auto module = bind(makeModule(L"{\"screens\": [{\"name\": \"firewall.settings\", \"page_id\": \"fw\"}]}"));
    acceptSubscriptions();
    ASSERT_EQ(module->initialize(), MODULE_STATUS_SUCCESS);

    EXPECT_CALL(*ui, OpenInternal(::testing::StrEq(L"fw"))).WillOnce(Return(0));
    const Tessel::MessageHandler& showScreen = deliveries.at(L"RVX.UI.ShowScreen");
    EXPECT_EQ(showScreen(message(L"RVX.UI.ShowScreen", L"{\"name\": \"firewall.settings\"}")), MODULE_STATUS_SUCCESS);

    LogCapture log;
    EXPECT_EQ(showScreen(message(L"RVX.UI.ShowScreen", L"{\"name\": \"unknown\"}")), MODULE_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(showScreen(nullptr), MODULE_STATUS_UNSUCCESSFUL);
    const auto errors = log.texts(4);
    EXPECT_EQ(errors, (std::vector<std::wstring>{L"Failed to get string member, not found",
                                                 L"No command for 'unknown' found",
                                                 L"Failed to subscribe message RVX.UI.ShowScreen",
                                                 L"Failed to subscribe message RVX.UI.ShowScreen"}));
    EXPECT_EQ(log.records().back().function, L"Tessel::QuillonImpl::attachMessageHandlers::<lambda>::operator ()");
}

// The 1st and 5th unsubscriptions fail, yet all seven are attempted and the mapping is cleared;
// the status returned is the last failure. The records print codes in decimal: 0x80000002 is
// 2147483650 and 0x8000000A is 2147483658, and the summary record also gives the latter in hex.
TEST_F(LifecycleFixture, UninitializeKeepsTheLastUnsubscriptionFailure)
{
    auto module = bind(makeMappedModule());
    std::vector<std::wstring> unsubscribed;
    EXPECT_CALL(*bus, unsubscribe(_)).WillRepeatedly(Invoke([&](const std::wstring& alias) {
        unsubscribed.push_back(alias);
        return unsubscribed.size() == 1 ? DWORD{0x80000002} : unsubscribed.size() == 5 ? DWORD{0x8000000A} : DWORD{0};
    }));
    LogCapture log;
    EXPECT_EQ(module->uninitialize(), 0x8000000Au);
    EXPECT_EQ(unsubscribed, kRequestNames);
    EXPECT_TRUE(module->mappingSnapshot().empty());
    EXPECT_EQ(log.texts(4), (std::vector<std::wstring>{
                                L"Failed unsubscribe (RVX.UI.ShowScreen): 2147483650",
                                L"Failed unsubscribe (RVX.UI.ShowWithResource): 2147483658",
                                L"Failed to detach message handlers, return code: 0x8000000a",
                            }));
    EXPECT_EQ(log.texts(1), (std::vector<std::wstring>{L"Uninitializing module", L"Status: 2147483658",
                                                       L"Successfully uninitialized module"}));
}

// What a racing teardown saw; shared by the test, the bus and the UI object.
struct TeardownWatch {
    // Set by WatchedUi's destructor.
    std::atomic<bool> uiGone{false};
    std::atomic<int> deliveries{0};
    // Counted by the delivery thread whenever it finds the UI gone; the test expects 0.
    std::atomic<int> deliveriesAfterUiWent{0};
    // Written once by RacingBus's destructor, after its thread has stopped.
    std::atomic<bool> busDroppedWhileUiLived{false};
};

// A UI object that says when it goes; the module holds the only reference.
class WatchedUi : public MockKDRCommonAPI {
public:
    explicit WatchedUi(std::shared_ptr<TeardownWatch> watch) : watch_(std::move(watch)) {}
    // Marks the moment the module's UI member is destroyed.
    ~WatchedUi() { watch_->uiGone = true; }

private:
    std::shared_ptr<TeardownWatch> watch_;
};

// A bus that cannot drop a subscription by alias (its unsubscribe fails) and
// delivers show-page requests on a thread of its own, again and again, until
// it goes itself: its destructor stops and joins that thread, so no delivery
// runs after it, as the bus client's destructor guarantees.
class RacingBus : public testing::NiceMock<MockMessageBus> {
public:
    explicit RacingBus(std::shared_ptr<TeardownWatch> watch) : watch_(std::move(watch))
    {
        // Stores each callback under the mutex that startDelivering also takes to copy one out.
        ON_CALL(*this, subscribe(_, _)).WillByDefault([this](const std::wstring& name, Tessel::MessageHandler handler) {
            std::lock_guard<std::mutex> lock(mutex_);
            handlers_[name] = std::move(handler);
            return DWORD{0};
        });
        // Every unsubscribe fails, so uninitialize cannot drop a subscription, and only destroying
        // the bus stops deliveries.
        ON_CALL(*this, unsubscribe(_)).WillByDefault(Return(MODULE_STATUS_UNSUCCESSFUL));
    }
    ~RacingBus() override
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        // True only when the bus went while the UI object still lived, that is, when the module
        // released its bus before its UI member.
        watch_->busDroppedWhileUiLived = !watch_->uiGone;
    }

    void startDelivering()
    {
        // Copied out under the lock, so the thread calls its own copy and never touches handlers_.
        Tessel::MessageHandler showPage;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            showPage = handlers_.at(L"RVX.UI.ShowWithPageID");
        }
        // Captures this, so the thread depends on the destructor joining it before the bus's
        // members go.
        thread_ = std::thread([this, showPage] {
            while (!stop_) {
                if (watch_->uiGone) {
                    // The module's members are gone: a delivery now would read freed memory.
                    ++watch_->deliveriesAfterUiWent;
                    continue;
                }
                showPage(std::make_shared<Tessel::Message>(L"RVX.UI.ShowWithPageID", L"", L"{\"page_id\": \"p\"}"));
                ++watch_->deliveries;
            }
        });
    }

private:
    std::shared_ptr<TeardownWatch> watch_;
    std::mutex mutex_;
    std::map<std::wstring, Tessel::MessageHandler> handlers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The test drops its own references to the UI and the bus, so the module holds the only ones and
// destroying it decides the order in which they go.
TEST(QuillonTeardown, TheBusGoesBeforeTheMembersItsDeliveriesRead)
{
    auto watch = std::make_shared<TeardownWatch>();
    auto ui = std::make_shared<testing::NiceMock<WatchedUi>>(watch);
    ON_CALL(*ui, OpenInternal(_)).WillByDefault(Return(0));
    auto module = std::make_unique<Tessel::QuillonImpl>(L"{\"screens\": []}",
                                                        std::make_shared<MockWinCOMFundamentalsAPI>(), ui,
                                                        std::make_shared<MockZvRegAPI>());
    // From here the module's member is the only holder of the UI, so WatchedUi's destructor runs
    // when that member is destroyed.
    ui.reset();
    auto bus = std::make_shared<RacingBus>(watch);
    ASSERT_EQ(module->baseInitialize(L"Quillon", L"", {},
                                     std::make_shared<Tessel::internal::ModuleManagerShim>(nullptr, nullptr), bus),
              MODULE_STATUS_SUCCESS);
    ASSERT_EQ(module->initialize(), MODULE_STATUS_SUCCESS);
    bus->startDelivering();
    // The bus now lives only through the module, with its thread still delivering.
    bus.reset();

    LogCapture log;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to ten seconds for three deliveries, so uninitialize runs while the thread is
    // active.
    while (watch->deliveries < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_GE(watch->deliveries, 3) << "the bus never delivered";
    // Every unsubscription fails, so deliveries continue after uninitialize returns.
    EXPECT_EQ(module->uninitialize(), MODULE_STATUS_UNSUCCESSFUL) << "every unsubscription failed";

    // Destroying the module must destroy the bus, joining its thread, before the UI member goes.
    module.reset();
    EXPECT_TRUE(watch->uiGone);
    EXPECT_TRUE(watch->busDroppedWhileUiLived) << "the module's members went before its bus";
    EXPECT_EQ(watch->deliveriesAfterUiWent, 0);
}

}  // namespace
