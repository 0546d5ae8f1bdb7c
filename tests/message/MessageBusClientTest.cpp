/*
 * Exercises MessageBusClient against a mocked shim and process API, with log output captured by
 * LogCapture. The fixture's makeShim gives every subscribe and subscribeFilter call the next id
 * from a per-test counter that starts at 1, so tests can predict which id unsubscribe receives.
 * The tests cover publish with its optional non-reply copy, alias-keyed subscriptions and local
 * delivery through dispatchDirectMessage, and the session check of the session variants. They also
 * cover construction, and requests whose replies are driven by calling the client's reply path
 * directly. Destruction tests check that every record is unsubscribed and that the reply callback
 * is unregistered.
 */
#include "message/MessageBusClient.h"
#include "message/ModuleException.h"
#include "module/ModuleStatus.h"
#include "support/CapturingLogger.h"
#include "BusMocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <regex>
#include <vector>

namespace {

using testing::_;
using testing::Return;
using QuillonTest::LogCapture;
using QuillonTest::messageNamed;
using QuillonTest::MockShim;
using QuillonTest::processInSession;

// Stands in a reply variable to prove that a failed request leaves it alone.
class PoisonReply : public Tessel::Reply {
public:
    // Every method returns 77, so this object is easy to tell apart from any reply the client
    // creates.
    DWORD getStatus() override { return 77; }
    std::shared_ptr<Tessel::Message> getReply() override { return nullptr; }
    DWORD wait() override { return 77; }
    DWORD waitFor(int64_t) override { return 77; }
};

class MessageBusClientTest : public testing::Test {
protected:
    // Every client in these tests ends by unregistering its reply callback.
    std::shared_ptr<testing::NiceMock<MockShim>> makeShim()
    {
        auto shim = std::make_shared<testing::NiceMock<MockShim>>();
        // Each default subscription returns ++lastId_, giving ids 1, 2, 3 and so on within one
        // test. A nonzero id is what the client treats as accepted.
        ON_CALL(*shim, subscribe(_, _)).WillByDefault([this](const std::wstring&, void*) { return ++lastId_; });
        ON_CALL(*shim, subscribeFilter(_, _)).WillByDefault([this](const std::wstring&, void*) { return ++lastId_; });
        return shim;
    }

    LogCapture log_;
    DWORD lastId_ = 0;
};

// ---- publish

TEST_F(MessageBusClientTest, PublishSendsANonReplyCopyOnlyForReplyMessagesThatAllowIt)
{
    struct Case {
        uint32_t flags;
        size_t calls;
    };
    // Each case pairs header flags with the expected number of publish calls. Bit 0, alone or with
    // bit 1, produces a second, non-reply copy. When bit 3 is also set (0x9, 0x8), only one
    // publish happens.
    const Case cases[] = {{0x0, 1}, {0x1, 2}, {0x9, 1}, {0x8, 1}, {0x3, 2}};
    for (const Case& c : cases) {
        auto shim = makeShim();
        Tessel::MessageBusClient client(shim, processInSession(1));
        auto message = messageNamed(L"Reply");
        message->getHeader()->flags = c.flags;
        message->getHeader()->replyLink = 0x1122334455667788ull;
        std::vector<MessageHeader> seen;
        // The same message pointer can reach the shim twice, so each call copies the header to
        // capture the flags as they were at that moment.
        EXPECT_CALL(*shim, publish(message)).WillRepeatedly([&](std::shared_ptr<Tessel::Message> m) {
            seen.push_back(*m->getHeader());
            return MODULE_STATUS_SUCCESS;
        });

        EXPECT_EQ(MODULE_STATUS_SUCCESS, client.publish(message)) << "flags " << c.flags;

        ASSERT_EQ(c.calls, seen.size()) << "flags " << c.flags;
        EXPECT_EQ(c.flags, seen[0].flags) << "flags " << c.flags;
        EXPECT_EQ(0x1122334455667788ull, seen[0].replyLink) << "flags " << c.flags;
        if (c.calls == 2) {
            // The copy clears bit 0 and zeroes replyLink, while the first publish kept both. For
            // example, 0x3 is published as 0x3 and then as 0x2.
            EXPECT_EQ(c.flags & ~1u, seen[1].flags) << "flags " << c.flags;
            EXPECT_EQ(0u, seen[1].replyLink) << "flags " << c.flags;
            EXPECT_EQ(c.flags & ~1u, message->getHeader()->flags) << "the caller's message is changed";
        }
    }
}

TEST_F(MessageBusClientTest, PublishFailuresAreReportedOrOnlyWarnedForTheCopy)
{
    auto shim = makeShim();
    Tessel::MessageBusClient client(shim, processInSession(1));
    auto message = messageNamed(L"Reply");
    message->getHeader()->flags = 1;

    // When the first publish fails, its status is returned, an error is logged at level 4, and no
    // copy is attempted, so the flags stay 1.
    EXPECT_CALL(*shim, publish(_)).WillOnce(Return(MODULE_STATUS_UNSUCCESSFUL));
    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, client.publish(message));
    EXPECT_TRUE(log_.contains(4, L"Failed to publish message. Error code 2147483650."));
    EXPECT_EQ(1u, message->getHeader()->flags) << "no copy after a failed first publish";

    // The first publish now succeeds and the copy times out. The caller still gets success, and
    // only a level-2 warning is logged.
    EXPECT_CALL(*shim, publish(_)).WillOnce(Return(MODULE_STATUS_SUCCESS)).WillOnce(Return(MODULE_STATUS_TIMEOUT));
    EXPECT_EQ(MODULE_STATUS_SUCCESS, client.publish(message));
    EXPECT_TRUE(log_.contains(2, L"Failed to publish non-reply copy of the message. Error code 2147483661."));
}

TEST_F(MessageBusClientTest, PublishOfANullMessageReturnsTheShimStatus)
{
    auto shim = makeShim();
    Tessel::MessageBusClient client(shim, processInSession(1));
    // A null message is handed to the shim unchanged, and the shim's status is returned.
    EXPECT_CALL(*shim, publish(testing::IsNull())).WillOnce(Return(MODULE_STATUS_INVALID_PARAMETER));
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, client.publish(nullptr));
}

// ---- subscriptions

TEST_F(MessageBusClientTest, OneAliasCanHoldSeveralSubscriptionsAndDropsThemTogether)
{
    auto shim = makeShim();
    Tessel::MessageBusClient client(shim, processInSession(1));
    std::vector<void*> contexts;
    // Each subscription records the context pointer the client gives the shim; the test later
    // calls these contexts as handlers.
    EXPECT_CALL(*shim, subscribe(std::wstring(L"A.One"), _)).WillOnce([&](const std::wstring&, void* c) {
        contexts.push_back(c);
        return 7;
    });
    EXPECT_CALL(*shim, subscribe(std::wstring(L"A.Two"), _)).WillOnce([&](const std::wstring&, void* c) {
        contexts.push_back(c);
        return 8;
    });
    int calls = 0;
    EXPECT_EQ(0u, client.subscribe(L"A.One", L"alias", [&](std::shared_ptr<Tessel::Message>) { return ++calls; }));
    EXPECT_EQ(0u, client.subscribe(L"A.Two", L"alias", [&](std::shared_ptr<Tessel::Message>) { return ++calls; }));
    ASSERT_EQ(2u, contexts.size());
    // The contexts are the handlers the bus calls.
    EXPECT_EQ(1u, (*static_cast<Tessel::MessageHandler*>(contexts[0]))(nullptr));
    EXPECT_EQ(2u, (*static_cast<Tessel::MessageHandler*>(contexts[1]))(nullptr));

    // Local dispatch of A.Two reaches only the A.Two record, bringing calls to 3.
    client.dispatchDirectMessage(messageNamed(L"A.Two"));
    EXPECT_EQ(3, calls) << "both stay active";

    // InSequence requires id 7 to be dropped before id 8, which is the order the subscriptions
    // were added.
    testing::InSequence order;
    EXPECT_CALL(*shim, unsubscribe(7)).WillOnce(Return(0));
    EXPECT_CALL(*shim, unsubscribe(8)).WillOnce(Return(0));
    EXPECT_EQ(0u, client.unsubscribe(L"alias"));
    // Once the alias is dropped, dispatch finds no record: calls stays 3 and no level-2 warning is
    // logged.
    client.dispatchDirectMessage(messageNamed(L"A.One"));
    EXPECT_EQ(3, calls);
    EXPECT_TRUE(log_.texts(2).empty());
}

TEST_F(MessageBusClientTest, ShortFormsUseTheNameOrPatternAsAlias)
{
    auto shim = makeShim();
    Tessel::MessageBusClient client(shim, processInSession(1));
    const auto handler = [](std::shared_ptr<Tessel::Message>) { return 0ul; };
    // Each trailing comment gives the id that makeShim's counter assigns.
    EXPECT_EQ(0u, client.subscribe(L"N", handler));                   // id 1
    EXPECT_EQ(0u, client.subscribeSession(L"S", handler));            // id 2
    EXPECT_EQ(0u, client.subscribeFilter(L"F.*", handler));           // id 3
    EXPECT_EQ(0u, client.subscribeFilterSession(L"G.*", handler));    // id 4
    const std::pair<const wchar_t*, DWORD> aliases[] = {{L"N", 1}, {L"S", 2}, {L"F.*", 3}, {L"G.*", 4}};
    for (const auto& alias : aliases) {
        EXPECT_CALL(*shim, unsubscribe(alias.second)).WillOnce(Return(0));
        EXPECT_EQ(0u, client.unsubscribe(alias.first));
        // Clearing expectations after each alias confirms that each unsubscribe dropped exactly
        // its own id before the next expectation is set.
        testing::Mock::VerifyAndClearExpectations(shim.get());
    }
}

TEST_F(MessageBusClientTest, UnsubscribeOfAnUnknownAliasOnlyWarns)
{
    auto shim = makeShim();
    Tessel::MessageBusClient client(shim, processInSession(1));
    // An alias with no records makes no shim call and still returns success, logging one level-2
    // warning.
    EXPECT_CALL(*shim, unsubscribe(_)).Times(0);
    EXPECT_EQ(MODULE_STATUS_SUCCESS, client.unsubscribe(L"nobody"));
    EXPECT_EQ(std::vector<std::wstring>{L"Subscription not found. Alias: nobody."}, log_.texts(2));
}

TEST_F(MessageBusClientTest, RefusedSubscriptionsLeaveNoRecord)
{
    auto shim = makeShim();
    Tessel::MessageBusClient client(shim, processInSession(1));
    // A returned id of 0 marks the subscription as refused. The client returns UNSUCCESSFUL, logs
    // at level 4 and stores nothing, so neither dispatch nor unsubscribe finds a record.
    EXPECT_CALL(*shim, subscribe(std::wstring(L"Name"), _)).WillOnce(Return(0));
    EXPECT_CALL(*shim, subscribeFilter(std::wstring(L"Pat.*"), _)).WillOnce(Return(0));
    int calls = 0;
    const auto handler = [&](std::shared_ptr<Tessel::Message>) { return static_cast<DWORD>(++calls); };

    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, client.subscribe(L"Name", L"alias", handler));
    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, client.subscribeFilter(L"Pat.*", L"alias", handler));
    EXPECT_EQ((std::vector<std::wstring>{L"Failed to subscribe. Alias: alias Message name: Name",
                                          L"Failed to subscribeFilter. Alias: alias Message nameRegex: Pat.*"}),
              log_.texts(4));

    client.dispatchDirectMessage(messageNamed(L"Name"));
    client.dispatchDirectMessage(messageNamed(L"Pat.x"));
    EXPECT_EQ(0, calls);
    EXPECT_CALL(*shim, unsubscribe(_)).Times(0);
    EXPECT_EQ(0u, client.unsubscribe(L"alias"));
}

TEST_F(MessageBusClientTest, AnInvalidFilterPatternThrowsAndRecordsNothing)
{
    auto shim = makeShim();
    Tessel::MessageBusClient client(shim, processInSession(1));
    EXPECT_CALL(*shim, subscribeFilter(_, _)).Times(0);
    // The unbalanced parenthesis makes regex construction throw before the shim is reached.
    // regex_error escapes subscribeFilter, and no alias entry is left behind.
    EXPECT_THROW(client.subscribeFilter(L"RVX.(", L"bad", [](std::shared_ptr<Tessel::Message>) { return 0ul; }),
                 std::regex_error);
    EXPECT_TRUE(log_.texts(4).empty());
    EXPECT_EQ(0u, client.unsubscribe(L"bad"));
    EXPECT_TRUE(log_.contains(2, L"Subscription not found. Alias: bad.")) << "no alias entry was made";
}

TEST_F(MessageBusClientTest, DirectMessagesReachExactAndWholeNameFilterSubscribers)
{
    struct Case {
        bool filter;
        const wchar_t* subscribed;
        const wchar_t* name;
        bool delivered;
    };
    // Filters must match the whole name, so the bare RVX\.UI prefix and the leading X both fail.
    // Exact names compare case-sensitively and with no prefix match.
    const Case cases[] = {
        {true, LR"(RVX\.UI\..*)", L"RVX.UI.ShowScreen", true},
        {true, LR"(RVX\.UI\..*)", L"XRVX.UI.ShowScreen", false},
        {true, LR"(RVX\.UI)", L"RVX.UI.ShowScreen", false},
        {true, L"RVX.UI.Show(Screen|Waymark)", L"RVX.UI.ShowWaymark", true},
        {false, L"RVX.UI.ShowScreen", L"RVX.UI.ShowScreen", true},
        {false, L"RVX.UI.ShowScreen", L"rvx.ui.showscreen", false},
        {false, L"RVX.UI.ShowScreen", L"RVX.UI.ShowScreenX", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto shim = makeShim();
        Tessel::MessageBusClient client(shim, processInSession(1));
        std::vector<std::wstring> seen;
        const auto handler = [&](std::shared_ptr<Tessel::Message> m) {
            seen.push_back(m->getName());
            // The handler's failure status does not change dispatchDirectMessage's result, which
            // stays 0.
            return MODULE_STATUS_UNSUCCESSFUL;
        };
        ASSERT_EQ(0u, c.filter ? client.subscribeFilter(c.subscribed, handler) : client.subscribe(c.subscribed, handler));
        EXPECT_EQ(0u, client.dispatchDirectMessage(messageNamed(c.name))) << "case " << i;
        EXPECT_EQ(c.delivered ? 1u : 0u, seen.size()) << "case " << i;
    }
}

TEST_F(MessageBusClientTest, FiltersMatchANameOf100000Characters)
{
    auto shim = makeShim();
    Tessel::MessageBusClient client(shim, processInSession(1));
    std::vector<std::wstring> seen;
    const auto recorder = [&](const wchar_t* who) {
        return [&seen, who](std::shared_ptr<Tessel::Message>) {
            seen.emplace_back(who);
            return 0ul;
        };
    };
    // The 100000-character name is matched by prefix and dotted but not by suffix, which needs a
    // final y.
    ASSERT_EQ(0u, client.subscribeFilter(LR"(RVX\.UI\..*)", recorder(L"prefix")));
    ASSERT_EQ(0u, client.subscribeFilter(L"(?:[A-Z]+\\.)*x+", recorder(L"dotted")));
    ASSERT_EQ(0u, client.subscribeFilter(L".*y", recorder(L"suffix")));
    EXPECT_EQ(0u, client.dispatchDirectMessage(messageNamed(L"RVX.UI." + std::wstring(100000, L'x'))));
    // Sorting removes any dependence on the order in which records are visited.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<std::wstring>{L"dotted", L"prefix"}), seen);
}

TEST_F(MessageBusClientTest, DirectMessageReachesEveryMatchingRecordAndPassesExceptionsOn)
{
    auto shim = makeShim();
    Tessel::MessageBusClient client(shim, processInSession(1));
    int calls = 0;
    const auto counting = [&](std::shared_ptr<Tessel::Message>) { return static_cast<DWORD>(++calls); };
    // Dispatching M matches the exact record, the M|N filter and the .* filter, so one dispatch
    // makes three calls.
    client.subscribe(L"M", L"a", counting);
    client.subscribeFilter(L"M|N", L"b", counting);
    client.subscribeFilter(L".*", L"c", counting);
    client.dispatchDirectMessage(messageNamed(L"M"));
    EXPECT_EQ(3, calls);
    // A null message returns 0 and calls no handler, as the later total of 5 shows.
    EXPECT_EQ(0u, client.dispatchDirectMessage(nullptr));

    client.subscribe(L"Boom", [](std::shared_ptr<Tessel::Message>) -> DWORD { throw std::runtime_error("boom"); });
    // The handler's exception propagates out of dispatch. The following dispatch of N still
    // reaches M|N and .* (3 + 2 = 5), which shows the client's mutex was released by the
    // exception.
    EXPECT_THROW(client.dispatchDirectMessage(messageNamed(L"Boom")), std::runtime_error);
    client.dispatchDirectMessage(messageNamed(L"N"));
    EXPECT_EQ(5, calls) << "the mutex was released by the exception";
}

// ---- session filter

TEST_F(MessageBusClientTest, SessionVariantsDropMessagesAimedAtAnotherSession)
{
    enum class Header { Layout2, Layout1 };
    struct Case {
        DWORD clientSession;  // 0: the lookup failed
        Header header;
        uint32_t target;
        bool delivered;
    };
    // When the lookup fails (session 0), everything is delivered. In session 3, a Layout2 message
    // aimed at session 5 is dropped, while targets 0 and 3 are delivered. A Layout1 header is
    // delivered even when it targets session 5.
    const Case cases[] = {
        {0, Header::Layout2, 5, true}, {3, Header::Layout2, 5, false}, {3, Header::Layout2, 0, true},
        {3, Header::Layout2, 3, true}, {3, Header::Layout1, 5, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto shim = makeShim();
        std::vector<void*> contexts;
        // These ON_CALLs replace makeShim's defaults so the contexts are collected; each id is the
        // running count.
        ON_CALL(*shim, subscribe(_, _)).WillByDefault([&](const std::wstring&, void* context) {
            contexts.push_back(context);
            return static_cast<DWORD>(contexts.size());
        });
        ON_CALL(*shim, subscribeFilter(_, _)).WillByDefault([&](const std::wstring&, void* context) {
            contexts.push_back(context);
            return static_cast<DWORD>(contexts.size());
        });
        Tessel::MessageBusClient client(shim, processInSession(c.clientSession));
        int calls = 0;
        const auto handler = [&](std::shared_ptr<Tessel::Message>) {
            ++calls;
            return MODULE_STATUS_UNSUCCESSFUL;
        };
        client.subscribeSession(L"S", L"exact", handler);
        client.subscribeFilterSession(L"S.*", L"filter", handler);
        ASSERT_EQ(2u, contexts.size());

        MessageHeader source = Tessel::defaultMessageHeader();
        source.targetSessionId = c.target;
        if (c.header == Header::Layout1) {
            source.layoutVersion = 1;
        }
        auto message = messageNamed(L"S");
        Tessel::importHeader(*message->getHeader(), &source);

        for (void* context : contexts) {
            // Calling a context directly runs the session check. A dropped message returns SUCCESS
            // without running the handler, and a delivered one returns the handler's UNSUCCESSFUL.
            const DWORD result = (*static_cast<Tessel::MessageHandler*>(context))(message);
            EXPECT_EQ(c.delivered ? MODULE_STATUS_UNSUCCESSFUL : MODULE_STATUS_SUCCESS, result) << "case " << i;
        }
        EXPECT_EQ(c.delivered ? 2 : 0, calls) << "case " << i;
    }
}

TEST_F(MessageBusClientTest, ConstructionLooksUpTheSessionOnce)
{
    auto shim = makeShim();
    {
        Tessel::MessageBusClient client(shim, processInSession(3));
        EXPECT_EQ(3u, client.sessionId());
        EXPECT_TRUE(log_.contains(1, L"Found session id 3 for process 42"));
        // Every log record from construction names the constructor as its function.
        for (const auto& record : log_.records()) {
            EXPECT_EQ(L"Tessel::MessageBusClient::MessageBusClient", record.function) << record.text.c_str();
        }
    }
    {
        Tessel::MessageBusClient client(shim, processInSession(0));
        EXPECT_EQ(0u, client.sessionId());
        EXPECT_TRUE(log_.contains(4, L"Failed to get the session id for process 42 - defaulting to 0"));
    }
    // A null shim makes the constructor throw ModuleException.
    EXPECT_THROW(Tessel::MessageBusClient(nullptr, processInSession(1)), Tessel::ModuleException);
}

// ---- requests and replies

TEST_F(MessageBusClientTest, ReplyIndicesCountEveryRequestAndFailuresLeaveTheReplyAlone)
{
    auto shim = makeShim();
    Tessel::MessageBusClient client(shim, processInSession(1));
    std::vector<uint64_t> indices;
    std::vector<uint64_t> timeouts;
    void* replyContext = nullptr;
    // The shim fails only the request with index 1, and it records each call's index, timeout and
    // reply context.
    EXPECT_CALL(*shim, request(_, _, _, _))
        .WillRepeatedly([&](std::shared_ptr<Tessel::Message>, uint64_t index, void* context, uint64_t timeout) {
            indices.push_back(index);
            timeouts.push_back(timeout);
            replyContext = context;
            return index == 1 ? MODULE_STATUS_NO_SUBSCRIBERS : MODULE_STATUS_SUCCESS;
        });
    uint64_t timeout = 1234;
    const std::shared_ptr<Tessel::Reply> poison = std::make_shared<PoisonReply>();
    std::shared_ptr<Tessel::Reply> first;
    std::shared_ptr<Tessel::Reply> failed = poison;
    std::shared_ptr<Tessel::Reply> third;
    // Every request, including the failed one and the callback form, takes the next index, giving
    // 0, 1, 2, 3.
    EXPECT_EQ(0u, client.request(messageNamed(L"Q"), first, timeout));
    EXPECT_EQ(MODULE_STATUS_NO_SUBSCRIBERS, client.request(messageNamed(L"Q"), failed, timeout));
    EXPECT_EQ(0u, client.request(messageNamed(L"Q"), [](std::shared_ptr<Tessel::Reply>) {}, timeout));
    EXPECT_EQ(0u, client.request(messageNamed(L"Q"), third, timeout));

    EXPECT_EQ((std::vector<uint64_t>{0, 1, 2, 3}), indices);
    EXPECT_EQ((std::vector<uint64_t>{1234, 1234, 1234, 1234}), timeouts);
    // The failed request leaves the caller's reply pointer still holding the poison object.
    EXPECT_EQ(poison, failed);
    EXPECT_TRUE(log_.contains(4, L"Failed to make request. Error code 2147483662."));
    ASSERT_TRUE(first && third);

    // The context is the function that reaches replyCallback.
    using ReplyFunction = std::function<DWORD(uint64_t, const std::shared_ptr<Tessel::Message>&, DWORD)>;
    // The context last given to the shim is a std::function that forwards to replyCallback.
    auto& replyFunction = *static_cast<ReplyFunction*>(replyContext);
    // Index 1 failed and so was never pending, and 99 was never issued. Index 3 is answered once
    // and then removed, after which its reply waits with status 0.
    EXPECT_EQ(MODULE_STATUS_NOT_FOUND, replyFunction(1, messageNamed(L"R"), 0)) << "failed requests are not pending";
    EXPECT_TRUE(log_.contains(2, L"Reply index not found. Returning"));
    EXPECT_EQ(MODULE_STATUS_NOT_FOUND, replyFunction(99, messageNamed(L"R"), 0)) << "never issued";
    EXPECT_EQ(0u, replyFunction(3, messageNamed(L"R"), 0));
    EXPECT_EQ(MODULE_STATUS_NOT_FOUND, replyFunction(3, messageNamed(L"R"), 0)) << "already answered";
    EXPECT_EQ(0u, third->wait());
}

TEST_F(MessageBusClientTest, ReplyStatusesBecomeReplyOutcomes)
{
    struct Case {
        DWORD busStatus;
        bool withMessage;
        DWORD expected;
    };
    // Success with a message gives 0 and a timeout gives 2. Any other failure, or success without
    // a message, gives 3. The message is kept only for outcome 0.
    const Case cases[] = {
        {MODULE_STATUS_SUCCESS, true, 0},
        {MODULE_STATUS_TIMEOUT, false, 2},
        {MODULE_STATUS_UNSUCCESSFUL, false, 3},
        {MODULE_STATUS_SUCCESS, false, 3},
        {MODULE_STATUS_NO_SUBSCRIBERS, true, 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto shim = makeShim();
        ON_CALL(*shim, request(_, _, _, _)).WillByDefault(Return(MODULE_STATUS_SUCCESS));
        Tessel::MessageBusClient client(shim, processInSession(1));
        uint64_t timeout = 10;
        std::shared_ptr<Tessel::Reply> reply;
        std::shared_ptr<Tessel::Reply> completed;
        ASSERT_EQ(0u, client.request(messageNamed(L"Q"), reply, timeout));
        ASSERT_EQ(0u, client.request(messageNamed(L"Q"), [&](std::shared_ptr<Tessel::Reply> r) { completed = r; }, timeout));
        // Before any callback arrives, the reply reports status 1.
        EXPECT_EQ(1u, reply->getStatus());

        const auto answer = c.withMessage ? messageNamed(L"Answer") : nullptr;
        // Index 0 belongs to the reply-variable request and index 1 to the completion request.
        EXPECT_EQ(0u, client.replyCallback(0, answer, c.busStatus)) << "case " << i;
        EXPECT_EQ(0u, client.replyCallback(1, answer, c.busStatus)) << "case " << i;

        EXPECT_EQ(c.expected, reply->wait()) << "case " << i;
        EXPECT_EQ(c.expected, reply->getStatus()) << "case " << i;
        EXPECT_EQ(c.expected == 0 ? answer : nullptr, reply->getReply()) << "case " << i;
        ASSERT_TRUE(completed) << "case " << i;
        // The completion runs only after the reply's status has been set.
        EXPECT_EQ(c.expected, completed->getStatus()) << "completion sees a finished reply, case " << i;
    }
}

TEST_F(MessageBusClientTest, ACompletionThatThrowsStillFinishesTheRequest)
{
    auto shim = makeShim();
    ON_CALL(*shim, request(_, _, _, _)).WillByDefault(Return(MODULE_STATUS_SUCCESS));
    Tessel::MessageBusClient client(shim, processInSession(1));
    uint64_t timeout = 10;
    client.request(messageNamed(L"Q"), [](std::shared_ptr<Tessel::Reply>) { throw std::runtime_error("x"); }, timeout);
    // Although the completion throws, replyCallback returns 0 and removes the index, so the second
    // call finds nothing.
    EXPECT_EQ(0u, client.replyCallback(0, messageNamed(L"A"), 0));
    EXPECT_EQ(MODULE_STATUS_NOT_FOUND, client.replyCallback(0, messageNamed(L"A"), 0));
}

TEST_F(MessageBusClientTest, DestructionDropsSubscriptionsStopsRepliesAndFailsPendingReplies)
{
    auto shim = makeShim();
    ON_CALL(*shim, request(_, _, _, _)).WillByDefault(Return(MODULE_STATUS_SUCCESS));
    std::shared_ptr<Tessel::Reply> reply;
    std::multiset<DWORD> dropped;
    {
        Tessel::MessageBusClient client(shim, processInSession(1));
        const auto handler = [](std::shared_ptr<Tessel::Message>) { return 0ul; };
        client.subscribe(L"A", L"one", handler);          // 1
        client.subscribeFilter(L"B.*", L"one", handler);  // 2
        client.subscribe(L"C", handler);                  // 3
        uint64_t timeout = 10;
        client.request(messageNamed(L"Q"), reply, timeout);

        // All three unsubscribes must happen before unregisterReplyCallback. The multiset makes
        // the order among the three ids irrelevant.
        testing::InSequence order;
        EXPECT_CALL(*shim, unsubscribe(_)).Times(3).WillRepeatedly([&](DWORD id) {
            dropped.insert(id);
            return 0ul;
        });
        EXPECT_CALL(*shim, unregisterReplyCallback()).Times(1);
    }
    testing::Mock::VerifyAndClearExpectations(shim.get());
    EXPECT_EQ((std::multiset<DWORD>{1, 2, 3}), dropped);
    // Destruction breaks the pending reply's promise, so wait returns 3.
    EXPECT_EQ(3u, reply->wait()) << "the promise was broken";
}

TEST_F(MessageBusClientTest, AnUnsubscriptionThatThrowsAtDestructionSkipsNoOtherRecord)
{
    auto shim = makeShim();
    std::multiset<DWORD> tried;
    {
        Tessel::MessageBusClient client(shim, processInSession(1));
        const auto handler = [](std::shared_ptr<Tessel::Message>) { return 0ul; };
        client.subscribe(L"A", L"one", handler);          // 1
        client.subscribe(L"B", L"one", handler);          // 2
        client.subscribeFilter(L"C.*", L"one", handler);  // 3
        client.subscribe(L"D", L"two", handler);          // 4
        // Ids 1 and 4 throw, yet all four records across both aliases must still be tried, and the
        // reply callback unregistered.
        EXPECT_CALL(*shim, unsubscribe(_)).Times(4).WillRepeatedly([&](DWORD id) -> DWORD {
            tried.insert(id);
            if (id == 1 || id == 4) {
                throw std::runtime_error("the bus refused");
            }
            return 0;
        });
        EXPECT_CALL(*shim, unregisterReplyCallback()).Times(1);
    }
    testing::Mock::VerifyAndClearExpectations(shim.get());
    EXPECT_EQ((std::multiset<DWORD>{1, 2, 3, 4}), tried) << "the records after a throwing one were skipped";
}

}  // namespace
