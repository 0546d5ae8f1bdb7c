#include "message/MessageBus.h"
#include "message/MessageBusClient.h"
#include "module/BaseModule.h"
#include "support/CapturingLogger.h"
#include "support/MockMessageBus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using QuillonTest::LogCapture;
using ::testing::_;
using ::testing::Return;

using MockBus = QuillonTest::MockMessageBus;

// Opens the base's bus forwarding to the test.
class TestModule : public Tessel::BaseModule {
public:
    using Tessel::BaseModule::publish;
    using Tessel::BaseModule::subscribe;
    using Tessel::BaseModule::unsubscribe;
};

std::shared_ptr<Tessel::internal::ModuleManagerShim> Manager()
{
    return std::make_shared<Tessel::internal::ModuleManagerShim>(nullptr, nullptr);
}

TEST(BaseModule, RefusesAMissingModuleManagerOrBus)
{
    TestModule module;
    auto bus = std::make_shared<MockBus>();
    LogCapture log;
    EXPECT_EQ(module.baseInitialize(L"n", L"t", {{L"k", L"v"}}, nullptr, bus), MODULE_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(module.messageBus(), nullptr);
    EXPECT_EQ(module.moduleName(), L"n");
    EXPECT_EQ(module.baseInitialize(L"n", L"t", {}, Manager(), nullptr), MODULE_STATUS_INVALID_PARAMETER);
    EXPECT_NE(module.moduleManager(), nullptr);
    EXPECT_EQ(log.texts(4), (std::vector<std::wstring>{L"Invalid module manager object passed to base initialize.",
                                                       L"Invalid message bus object passed to base initialize."}));
    EXPECT_EQ(log.records()[0].function, L"Tessel::BaseModule::baseInitialize");
    EXPECT_TRUE(module.container().registrations().empty());
}

TEST(BaseModule, ForwardedBusOperationsNeedABus)
{
    TestModule module;
    EXPECT_EQ(module.publish(nullptr), MODULE_STATUS_INVALID_STATE);
    EXPECT_EQ(module.subscribe(L"a", [](std::shared_ptr<Tessel::Message>) { return DWORD{0}; }),
              MODULE_STATUS_INVALID_STATE);
    EXPECT_EQ(module.unsubscribe(L"a"), MODULE_STATUS_INVALID_STATE);
}

TEST(BaseModule, ForwardsEveryOperationUnchangedAndRegistersTheBusOnce)
{
    TestModule module;
    auto bus = std::make_shared<MockBus>();
    ASSERT_EQ(module.baseInitialize(L"n", L"t", {}, Manager(), bus), MODULE_STATUS_SUCCESS);
    ASSERT_EQ(module.baseInitialize(L"n", L"t", {}, Manager(), bus), MODULE_STATUS_SUCCESS);

    const auto& registrations = module.container().registrations();
    ASSERT_EQ(registrations.size(), 1u);
    const auto& named = registrations.begin()->second;
    EXPECT_EQ(registrations.begin()->first, typeid(Tessel::MessageBus).hash_code());
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named.begin()->first, L"Unnamed registration");
    EXPECT_EQ(named.begin()->second->produce().get(), static_cast<void*>(static_cast<Tessel::MessageBus*>(bus.get())));

    EXPECT_CALL(*bus, subscribe(std::wstring(L"name"), _)).WillOnce(Return(0x80000002));
    EXPECT_CALL(*bus, unsubscribe(std::wstring(L"alias"))).WillOnce(Return(7));
    EXPECT_EQ(module.subscribe(L"name", [](std::shared_ptr<Tessel::Message>) { return DWORD{0}; }), 0x80000002u);
    EXPECT_EQ(module.unsubscribe(L"alias"), 7u);
}

TEST(BaseModule, DirectMessageNeedsAClientBus)
{
    TestModule module;
    ASSERT_EQ(module.baseInitialize(L"n", L"t", {}, Manager(), std::make_shared<MockBus>()), MODULE_STATUS_SUCCESS);
    LogCapture log;
    EXPECT_EQ(module.directMessage(nullptr), MODULE_STATUS_INVALID_STATE);
    EXPECT_EQ(log.records().at(0).function, L"Tessel::BaseModule::directMessage");
}

}  // namespace
