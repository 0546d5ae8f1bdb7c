/*
 * Tests BaseModule's initialize checks, its registration of the message bus in the module's
 * container, and the forwarding of each bus operation to the bus it was given. TestModule
 * re-exposes the protected forwarding members so the tests can call them directly. A gmock MockBus
 * records and answers each call. The table-driven test pairs each operation's expectation with the
 * matching module call. One Arguments object per case supplies the caller's values and collects
 * whether the bus received them intact. LogCapture gathers log records so the tests can assert on
 * texts and the logging function.
 */
#include "message/MessageBus.h"
#include "message/MessageBusClient.h"
#include "module/BaseModule.h"
#include "support/CapturingLogger.h"
#include "support/MockMessageBus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace {

using QuillonTest::LogCapture;
using ::testing::_;
using ::testing::An;
using ::testing::StrictMock;

using MockBus = QuillonTest::MockMessageBus;

// Opens the base's bus forwarding to the test.
class TestModule : public Tessel::BaseModule {
public:
    using Tessel::BaseModule::publish;
    using Tessel::BaseModule::releaseMessageBus;
    using Tessel::BaseModule::request;
    using Tessel::BaseModule::subscribe;
    using Tessel::BaseModule::subscribeFilter;
    using Tessel::BaseModule::subscribeFilterSession;
    using Tessel::BaseModule::subscribeSession;
    using Tessel::BaseModule::unsubscribe;
};

// Each call returns a new shim built from two null arguments; the tests use it only so that
// baseInitialize sees a non-null manager.
std::shared_ptr<Tessel::internal::ModuleManagerShim> Manager()
{
    return std::make_shared<Tessel::internal::ModuleManagerShim>(nullptr, nullptr);
}

TEST(BaseModule, RefusesAMissingModuleManagerOrBus)
{
    TestModule module;
    auto bus = std::make_shared<MockBus>();
    LogCapture log;
    // A null manager is refused even with a valid bus; the name is still stored, but no bus is
    // kept.
    EXPECT_EQ(module.baseInitialize(L"n", L"t", {{L"k", L"v"}}, nullptr, bus), MODULE_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(module.messageBus(), nullptr);
    EXPECT_EQ(module.moduleName(), L"n");
    // The reverse case is a valid manager with a null bus; after this refusal the module still
    // holds the manager.
    EXPECT_EQ(module.baseInitialize(L"n", L"t", {}, Manager(), nullptr), MODULE_STATUS_INVALID_PARAMETER);
    EXPECT_NE(module.moduleManager(), nullptr);
    // The level 4 texts come in the order of the two refusals, one for each call.
    EXPECT_EQ(log.texts(4), (std::vector<std::wstring>{L"Invalid module manager object passed to base initialize.",
                                                       L"Invalid message bus object passed to base initialize."}));
    // The record carries the fully qualified method name, unlike the unqualified names of the
    // table entries.
    EXPECT_EQ(log.records()[0].function, L"Tessel::BaseModule::baseInitialize");
    // Neither refused call leaves anything registered in the container.
    EXPECT_TRUE(module.container().registrations().empty());
}

TEST(BaseModule, ForwardedBusOperationsNeedABus)
{
    TestModule module;
    // With no bus, publish of a null message reports INVALID_STATE rather than INVALID_PARAMETER,
    // so the missing bus is what decides the result.
    EXPECT_EQ(module.publish(nullptr), MODULE_STATUS_INVALID_STATE);
    EXPECT_EQ(module.subscribe(L"a", [](std::shared_ptr<Tessel::Message>) { return DWORD{0}; }),
              MODULE_STATUS_INVALID_STATE);
    EXPECT_EQ(module.unsubscribe(L"a"), MODULE_STATUS_INVALID_STATE);
}

TEST(BaseModule, RegistersTheBusOnceUnderTheDefaultName)
{
    TestModule module;
    auto bus = std::make_shared<MockBus>();
    ASSERT_EQ(module.baseInitialize(L"n", L"t", {}, Manager(), bus), MODULE_STATUS_SUCCESS);
    // The second initialize with the same bus must not add a second registration.
    ASSERT_EQ(module.baseInitialize(L"n", L"t", {}, Manager(), bus), MODULE_STATUS_SUCCESS);

    const auto& registrations = module.container().registrations();
    ASSERT_EQ(registrations.size(), 1u);
    const auto& named = registrations.begin()->second;
    // The container is keyed first by typeid(MessageBus).hash_code(), then by registration name.
    EXPECT_EQ(registrations.begin()->first, typeid(Tessel::MessageBus).hash_code());
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named.begin()->first, L"Unnamed registration");
    // Both sides are cast to void* through MessageBus*, so the check compares the address of the
    // MessageBus base inside the mock, which is what produce() yields.
    EXPECT_EQ(named.begin()->second->produce().get(), static_cast<void*>(static_cast<Tessel::MessageBus*>(bus.get())));
}

TEST(BaseModule, ReleasingTheBusDropsItsRegistrationAndLetsItGo)
{
    TestModule module;
    auto bus = std::make_shared<MockBus>();
    // The weak_ptr observes the bus without owning it; the test's own shared_ptr is moved in, so
    // only the module side can still hold it.
    const std::weak_ptr<MockBus> watched = bus;
    ASSERT_EQ(module.baseInitialize(L"n", L"t", {}, Manager(), std::move(bus)), MODULE_STATUS_SUCCESS);
    module.releaseMessageBus();
    // Expiry proves that neither the module nor its container kept a reference after
    // releaseMessageBus.
    EXPECT_TRUE(watched.expired()) << "something still holds the bus";
    EXPECT_TRUE(module.container().registrations().empty());
    // After the release, forwarding behaves as if no bus had ever been set.
    EXPECT_EQ(module.unsubscribe(L"a"), MODULE_STATUS_INVALID_STATE);
}

// What a forwarded call carries; the bus side sets intact when every argument
// arrived as the caller gave it: the same message, texts and handler, and the
// caller's own timeout and reply variables (references, not copies).
constexpr DWORD kHandlerAnswer = 0x600D;
// Each case gets a fresh instance; the bus-side lambdas capture it by reference and write intact,
// so the test body can read the outcome afterwards.
struct Arguments {
    std::shared_ptr<Tessel::Message> message = std::make_shared<Tessel::Message>(L"RVX.Test", L"aux", L"{}");
    std::wstring name = L"RVX.Name";
    std::wstring alias = L"alias";
    std::wstring pattern = L"RVX\\..*";
    uint64_t timeout = 1234;
    // It starts empty and only its address is compared, which shows the bus got a reference to
    // this very member.
    std::shared_ptr<Tessel::Reply> reply;
    // Only the caller's completion sets this, so the bus invoking the completion it received
    // proves that the caller's completion was the one forwarded.
    bool completed = false;
    Tessel::MessageHandler handler = [](std::shared_ptr<Tessel::Message>) { return kHandlerAnswer; };
    // It stays false unless a bus-side lambda ran and every check passed, so an expectation that
    // never fires also fails the case.
    bool intact = false;
};

bool IsCallersHandler(const Tessel::MessageHandler& handler)
{
    // std::function cannot be compared for identity, so the handler is recognised by calling it
    // with nullptr and getting kHandlerAnswer back; an empty handler gives false instead of
    // throwing.
    return handler && handler(nullptr) == kHandlerAnswer;
}

// The bus side of the subscription forms with and without an alias.
auto WithAlias(Arguments& a, const std::wstring& text, DWORD status)
{
    // The text is captured by value so one factory serves both name-based and pattern-based
    // operations; a is captured by reference to write intact.
    return [&a, text, status](const std::wstring& seen, const std::wstring& alias, Tessel::MessageHandler handler) {
        a.intact = seen == text && alias == a.alias && IsCallersHandler(handler);
        return status;
    };
}

auto WithoutAlias(Arguments& a, const std::wstring& text, DWORD status)
{
    return [&a, text, status](const std::wstring& seen, Tessel::MessageHandler handler) {
        a.intact = seen == text && IsCallersHandler(handler);
        return status;
    };
}

// expect installs the single expectation on the bus, call invokes the matching module member, and
// operation labels the trace.
struct ForwardCase {
    const char* operation;
    std::function<void(MockBus&, Arguments&, DWORD status)> expect;
    std::function<DWORD(TestModule&, Arguments&)> call;
};

TEST(BaseModule, ForwardsEveryBusOperationUnchanged)
{
    const ForwardCase cases[] = {
        {"publish",
         [](MockBus& bus, Arguments& a, DWORD status) {
             EXPECT_CALL(bus, publish(_)).WillOnce([&a, status](std::shared_ptr<Tessel::Message> message) {
                 // This is shared_ptr equality: the same object must arrive, not just equal
                 // content.
                 a.intact = message == a.message;
                 return status;
             });
         },
         [](TestModule& m, Arguments& a) { return m.publish(a.message); }},
        {"request with a completion",
         [](MockBus& bus, Arguments& a, DWORD status) {
             // An<ReplyCompletion>() selects the completion overload of request, since two request
             // overloads take three arguments.
             EXPECT_CALL(bus, request(_, An<Tessel::ReplyCompletion>(), _))
                 .WillOnce([&a, status](std::shared_ptr<Tessel::Message> message, Tessel::ReplyCompletion completion,
                                        uint64_t& timeout) {
                     // Invoking the completion with nullptr runs the caller's lambda, which sets
                     // a.completed.
                     completion(nullptr);
                     // The timeout is compared by address, so the module must pass the caller's
                     // variable by reference; the value 1234 shows it arrived unchanged.
                     a.intact = message == a.message && &timeout == &a.timeout && timeout == 1234 && a.completed;
                     return status;
                 });
         },
         [](TestModule& m, Arguments& a) {
             return m.request(a.message, [&a](std::shared_ptr<Tessel::Reply>) { a.completed = true; }, a.timeout);
         }},
        {"request with a reply",
         [](MockBus& bus, Arguments& a, DWORD status) {
             // An<std::shared_ptr<Reply>&>() selects the overload that fills a reply variable in
             // place.
             EXPECT_CALL(bus, request(_, An<std::shared_ptr<Tessel::Reply>&>(), _))
                 .WillOnce([&a, status](std::shared_ptr<Tessel::Message> message,
                                        std::shared_ptr<Tessel::Reply>& reply, uint64_t& timeout) {
                     a.intact = message == a.message && &reply == &a.reply && &timeout == &a.timeout &&
                                timeout == 1234;
                     return status;
                 });
         },
         [](TestModule& m, Arguments& a) { return m.request(a.message, a.reply, a.timeout); }},
        {"subscribe with an alias",
         [](MockBus& bus, Arguments& a, DWORD status) {
             EXPECT_CALL(bus, subscribe(_, _, _)).WillOnce(WithAlias(a, a.name, status));
         },
         [](TestModule& m, Arguments& a) { return m.subscribe(a.name, a.alias, a.handler); }},
        {"subscribe",
         [](MockBus& bus, Arguments& a, DWORD status) {
             EXPECT_CALL(bus, subscribe(_, _)).WillOnce(WithoutAlias(a, a.name, status));
         },
         [](TestModule& m, Arguments& a) { return m.subscribe(a.name, a.handler); }},
        {"subscribeSession with an alias",
         [](MockBus& bus, Arguments& a, DWORD status) {
             EXPECT_CALL(bus, subscribeSession(_, _, _)).WillOnce(WithAlias(a, a.name, status));
         },
         [](TestModule& m, Arguments& a) { return m.subscribeSession(a.name, a.alias, a.handler); }},
        {"subscribeSession",
         [](MockBus& bus, Arguments& a, DWORD status) {
             EXPECT_CALL(bus, subscribeSession(_, _)).WillOnce(WithoutAlias(a, a.name, status));
         },
         [](TestModule& m, Arguments& a) { return m.subscribeSession(a.name, a.handler); }},
        {"subscribeFilter with an alias",
         [](MockBus& bus, Arguments& a, DWORD status) {
             EXPECT_CALL(bus, subscribeFilter(_, _, _)).WillOnce(WithAlias(a, a.pattern, status));
         },
         [](TestModule& m, Arguments& a) { return m.subscribeFilter(a.pattern, a.alias, a.handler); }},
        {"subscribeFilter",
         [](MockBus& bus, Arguments& a, DWORD status) {
             EXPECT_CALL(bus, subscribeFilter(_, _)).WillOnce(WithoutAlias(a, a.pattern, status));
         },
         [](TestModule& m, Arguments& a) { return m.subscribeFilter(a.pattern, a.handler); }},
        {"subscribeFilterSession with an alias",
         [](MockBus& bus, Arguments& a, DWORD status) {
             EXPECT_CALL(bus, subscribeFilterSession(_, _, _)).WillOnce(WithAlias(a, a.pattern, status));
         },
         [](TestModule& m, Arguments& a) { return m.subscribeFilterSession(a.pattern, a.alias, a.handler); }},
        {"subscribeFilterSession",
         [](MockBus& bus, Arguments& a, DWORD status) {
             EXPECT_CALL(bus, subscribeFilterSession(_, _)).WillOnce(WithoutAlias(a, a.pattern, status));
         },
         [](TestModule& m, Arguments& a) { return m.subscribeFilterSession(a.pattern, a.handler); }},
        {"unsubscribe",
         [](MockBus& bus, Arguments& a, DWORD status) {
             EXPECT_CALL(bus, unsubscribe(_)).WillOnce([&a, status](const std::wstring& alias) {
                 a.intact = alias == a.alias;
                 return status;
             });
         },
         [](TestModule& m, Arguments& a) { return m.unsubscribe(a.alias); }},
    };
    // Twelve cases for the twelve forwarded operations guard against a case being dropped from the
    // table.
    ASSERT_EQ(std::size(cases), 12u);
    // Each case pre-increments this, so the first returns 0x80000101, the next 0x80000102, and so
    // on; distinct values stop one case from matching another's status.
    DWORD status = 0x80000100;
    for (const ForwardCase& forward : cases) {
        SCOPED_TRACE(forward.operation);
        // A new module and strict bus for each case keep expectations from carrying over between
        // iterations.
        TestModule module;
        // Strict: the call must reach the same operation of the bus and no other.
        auto bus = std::make_shared<StrictMock<MockBus>>();
        ASSERT_EQ(module.baseInitialize(L"n", L"t", {}, Manager(), bus), MODULE_STATUS_SUCCESS);
        Arguments arguments;
        forward.expect(*bus, arguments, ++status);
        EXPECT_EQ(forward.call(module, arguments), status) << "the bus's status comes back unchanged";
        EXPECT_TRUE(arguments.intact) << "the bus did not get the caller's arguments";
        // Verifying here, while SCOPED_TRACE is still active, ties a missed or repeated call to
        // this case rather than to whenever the bus is destroyed.
        testing::Mock::VerifyAndClearExpectations(bus.get());
    }
}

TEST(BaseModule, DirectMessageNeedsAClientBus)
{
    TestModule module;
    ASSERT_EQ(module.baseInitialize(L"n", L"t", {}, Manager(), std::make_shared<MockBus>()), MODULE_STATUS_SUCCESS);
    // The capture starts after initialization, so the first record must come from directMessage.
    LogCapture log;
    // The bus attached here is a plain MockBus, and directMessage refuses with INVALID_STATE.
    EXPECT_EQ(module.directMessage(nullptr), MODULE_STATUS_INVALID_STATE);
    EXPECT_EQ(log.records().at(0).function, L"Tessel::BaseModule::directMessage");
}

}  // namespace
