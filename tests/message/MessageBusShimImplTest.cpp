/*
 * Tests MessageBusShimImpl directly against the FakeBus table: construction checks, forwarding of
 * each operation to its table entry, and the two callbacks the shim hands the library. The
 * fixture's subscribe helper registers a MessageHandler and returns the message callback FakeBus
 * captured, so tests can call it the way the library would, with the handler's address as context.
 * The reply callback is taken the same way from bus().replyCallback after a request whose context
 * is a ReplyFunction. In both callbacks, null inputs become MODULE_STATUS_INVALID_PARAMETER, and
 * exceptions from the called function become MODULE_STATUS_UNKNOWN_EXCEPTION.
 */
#include "message/MessageBusShimImpl.h"
#include "message/ModuleException.h"
#include "support/CapturingLogger.h"
#include "BusMocks.h"
#include "FakeBusTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

using QuillonTest::FakeBus;
using QuillonTest::LogCapture;
using ReplyFunction = std::function<DWORD(uint64_t, const std::shared_ptr<Tessel::Message>&, DWORD)>;

class MessageBusShimImplTest : public testing::Test {
protected:
    // Resets the shared FakeBus so events and captured pointers start empty in each test.
    void SetUp() override { FakeBus::reset(); }
    FakeBus& bus() { return FakeBus::instance(); }

    // Subscribes handler through the shim and returns the callback the library got.
    MessageBusMessageCallback subscribe(Tessel::MessageBusShimImpl& shim, Tessel::MessageHandler& handler)
    {
        // FakeBus returns 21 for the first subscription; the context pointer must reach it
        // unchanged, because the message callback later uses it to find the handler.
        EXPECT_EQ(21u, shim.subscribe(L"Name", &handler));
        EXPECT_EQ(&handler, bus().lastContext);
        return bus().messageCallback;
    }

    LogCapture log_;
};

// The handle is checked before the table: the second case has a valid table but still reports the
// handle.
TEST_F(MessageBusShimImplTest, ConstructionRefusesANullHandleFirstThenANullTable)
{
    struct Case {
        void* handle;
        const MessageBusFunctions* table;
        const char* what;
        const wchar_t* record;
    };
    const Case cases[] = {
        {nullptr, nullptr, "Invalid message bus handle", L"Invalid message bus handle. Throwing ModuleException."},
        {nullptr, FakeBus::table(), "Invalid message bus handle",
         L"Invalid message bus handle. Throwing ModuleException."},
        {bus().handle, nullptr, "Invalid message bus functions object",
         L"Invalid message bus functions object. Throwing ModuleException."},
    };
    // Each case must throw ModuleException with its text and log exactly one level-4 record.
    for (const Case& c : cases) {
        LogCapture log;
        try {
            Tessel::MessageBusShimImpl shim(c.handle, c.table);
            ADD_FAILURE() << "no exception for " << c.what;
        } catch (const Tessel::ModuleException& e) {
            EXPECT_STREQ(c.what, e.what());
        }
        EXPECT_EQ(std::vector<std::wstring>{c.record}, log.texts(4)) << c.what;
    }
    // A refused construction calls no table entry, not even the unregister that destruction
    // performs.
    EXPECT_TRUE(bus().events.empty());
}

TEST_F(MessageBusShimImplTest, OperationsCallTheTableWithTheMessagesOwnBuffers)
{
    {
        Tessel::MessageBusShimImpl shim(bus().handle, FakeBus::table());
        auto message = QuillonTest::messageNamed(L"Name", L"Payload");

        EXPECT_EQ(0u, shim.publish(message));
        // Pointer equality shows the shim passes the message's own header and string buffers to
        // entry 2, not copies of them.
        EXPECT_EQ(message->getHeader(), bus().lastHeader);
        EXPECT_EQ(message->getName().c_str(), bus().lastName);
        EXPECT_EQ(message->getAux().c_str(), bus().lastAux);
        EXPECT_EQ(message->getPayload().c_str(), bus().lastPayload);

        int context = 0;
        // The reply index, context and timeout reach entry 3 unchanged: 77 and 5000 go in, and 77
        // and 5000 are recorded.
        EXPECT_EQ(0u, shim.request(message, 77, &context, 5000));
        EXPECT_EQ(77u, bus().lastReplyIndex);
        EXPECT_EQ(&context, bus().lastContext);
        EXPECT_EQ(5000u, bus().lastTimeout);
        EXPECT_EQ(message->getHeader(), bus().lastHeader);

        // FakeBus hands out 21 and then 22; subscribe and subscribeFilter pass their text through
        // as given.
        EXPECT_EQ(21u, shim.subscribe(L"Exact", &context));
        EXPECT_STREQ(L"Exact", bus().lastSubscribed);
        EXPECT_EQ(22u, shim.subscribeFilter(L"Fil.*", &context));
        EXPECT_STREQ(L"Fil.*", bus().lastSubscribed);
        EXPECT_EQ(0u, shim.unsubscribe(22));
        EXPECT_EQ(22u, bus().lastUnsubscribed);
        EXPECT_EQ(bus().handle, bus().lastHandle);

        // Null messages are refused with MODULE_STATUS_INVALID_PARAMETER before any entry is
        // called, so no second entry 2 or 3 appears below.
        EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, shim.publish(nullptr));
        EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, shim.request(nullptr, 78, &context, 1));
    }
    EXPECT_EQ((std::vector<std::string>{"entry 2", "entry 3", "entry 4", "entry 5", "entry 6", "entry 7"}),
              bus().events)
        << "null messages never reach the library; destruction unregisters the reply callback";
    // The destructor unregisters the same callback that request registered.
    EXPECT_EQ(bus().replyCallback, bus().unregisteredCallback);
}

TEST_F(MessageBusShimImplTest, MessageCallbackBuildsTheMessageWithAnImportedHeader)
{
    Tessel::MessageBusShimImpl shim(bus().handle, FakeBus::table());
    std::shared_ptr<Tessel::Message> seen;
    // Returns a non-success status to show that the callback hands the handler's own return value
    // back to the library.
    Tessel::MessageHandler handler = [&](std::shared_ptr<Tessel::Message> m) {
        seen = m;
        return MODULE_STATUS_NOT_FOUND;
    };
    MessageBusMessageCallback callback = subscribe(shim, handler);

    // A null header yields the default header; the three strings become the message's name, aux
    // and payload.
    EXPECT_EQ(MODULE_STATUS_NOT_FOUND, callback(&handler, nullptr, L"N", L"A", L"P"));
    ASSERT_TRUE(seen);
    EXPECT_EQ(L"N", seen->getName());
    EXPECT_EQ(L"A", seen->getAux());
    EXPECT_EQ(L"P", seen->getPayload());
    const MessageHeader expected = Tessel::defaultMessageHeader();
    EXPECT_EQ(0, std::memcmp(&expected, seen->getHeader(), sizeof(MessageHeader))) << "null header: the default";

    // A layout-1 header is upgraded on import: totalSize grows by the 8 extension bytes, so 500
    // becomes 508, the layout becomes 2, and fields such as replyLink keep their value.
    MessageHeader layout1 = Tessel::defaultMessageHeader();
    layout1.layoutVersion = 1;
    layout1.totalSize = 500;
    layout1.replyLink = 99;
    callback(&handler, &layout1, L"N", L"", L"");
    EXPECT_EQ(508u, seen->getHeader()->totalSize);
    EXPECT_EQ(2u, seen->getHeader()->layoutVersion);
    EXPECT_EQ(99u, seen->getHeader()->replyLink);
}

TEST_F(MessageBusShimImplTest, MessageCallbackGuards)
{
    Tessel::MessageBusShimImpl shim(bus().handle, FakeBus::table());
    int calls = 0;
    // Never subscribed: the callback finds its handler only through the context pointer, so
    // passing this handler's address reaches it.
    Tessel::MessageHandler throwing = [&](std::shared_ptr<Tessel::Message>) -> DWORD {
        ++calls;
        throw std::runtime_error("handler failed");
    };
    // Calling an empty std::function throws bad_function_call, which the callback must turn into a
    // status like any other exception.
    Tessel::MessageHandler empty;
    Tessel::MessageHandler counting = [&](std::shared_ptr<Tessel::Message>) -> DWORD { return ++calls, 0; };
    MessageBusMessageCallback callback = subscribe(shim, counting);

    struct Case {
        const char* what;
        void* context;
        const wchar_t* name;
        const wchar_t* aux;
        const wchar_t* payload;
        DWORD expected;
    };
    // A null context or any null string is refused before the handler is called; counting is the
    // context in the string cases, so it must not run.
    const Case cases[] = {
        {"handler throws", &throwing, L"N", L"", L"", MODULE_STATUS_UNKNOWN_EXCEPTION},
        {"empty handler", &empty, L"N", L"", L"", MODULE_STATUS_UNKNOWN_EXCEPTION},
        {"null context", nullptr, L"N", L"", L"", MODULE_STATUS_INVALID_PARAMETER},
        {"null name", &counting, nullptr, L"", L"", MODULE_STATUS_INVALID_PARAMETER},
        {"null aux", &counting, L"N", nullptr, L"", MODULE_STATUS_INVALID_PARAMETER},
        {"null payload", &counting, L"N", L"", nullptr, MODULE_STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, callback(c.context, nullptr, c.name, c.aux, c.payload)) << c.what;
    }
    EXPECT_EQ(1, calls) << "only the throwing handler ran";
}

TEST_F(MessageBusShimImplTest, ReplyCallbackPassesTheOutcomeToTheReplyFunction)
{
    Tessel::MessageBusShimImpl shim(bus().handle, FakeBus::table());
    struct Seen {
        uint64_t index;
        std::shared_ptr<Tessel::Message> reply;
        DWORD status;
    };
    std::vector<Seen> seen;
    // Records what it received and returns a marker value, so the test can see the callback pass
    // the reply function's result back.
    ReplyFunction replyFunction = [&](uint64_t index, const std::shared_ptr<Tessel::Message>& reply, DWORD status) {
        seen.push_back({index, reply, status});
        return 0x1234ul;
    };
    ReplyFunction throwing = [](uint64_t, const std::shared_ptr<Tessel::Message>&, DWORD) -> DWORD {
        throw std::runtime_error("reply function failed");
    };
    // The context given to request becomes the context the reply callback receives, so it must
    // point at a ReplyFunction.
    ASSERT_EQ(0u, shim.request(QuillonTest::messageNamed(L"Q"), 5, &replyFunction, 10));
    MessageBusReplyCallback callback = bus().replyCallback;

    MessageHeader header = Tessel::defaultMessageHeader();
    // A non-default flag shows the reply header is imported rather than replaced by the default.
    header.flags = 1;
    EXPECT_EQ(0x1234u, callback(&replyFunction, 5, &header, L"R", L"", L"{}", MODULE_STATUS_SUCCESS));
    // Strings are not read for a failure status.
    EXPECT_EQ(0x1234u, callback(&replyFunction, 6, nullptr, nullptr, nullptr, nullptr, MODULE_STATUS_TIMEOUT));
    // A null context is refused, and a throwing reply function yields
    // MODULE_STATUS_UNKNOWN_EXCEPTION; neither call adds to seen.
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, callback(nullptr, 7, &header, L"R", L"", L"", MODULE_STATUS_SUCCESS));
    EXPECT_EQ(MODULE_STATUS_UNKNOWN_EXCEPTION, callback(&throwing, 8, &header, L"R", L"", L"", MODULE_STATUS_SUCCESS));

    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(5u, seen[0].index);
    ASSERT_TRUE(seen[0].reply);
    EXPECT_EQ(L"R", seen[0].reply->getName());
    EXPECT_EQ(1u, seen[0].reply->getHeader()->flags);
    EXPECT_EQ(0u, seen[0].status);
    EXPECT_EQ(6u, seen[1].index);
    // For a failure status the reply is null and the status is passed through unchanged.
    EXPECT_FALSE(seen[1].reply);
    EXPECT_EQ(MODULE_STATUS_TIMEOUT, seen[1].status);
}

}  // namespace
