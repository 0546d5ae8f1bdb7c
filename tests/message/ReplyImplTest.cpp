/*
 * Tests ReplyImpl, which waits on a std::future of a reply Message and reports a numeric status.
 * In these tests the status is 0 for a reply, 1 while still unanswered, 2 for a ReplyFailure
 * carrying operation_canceled, and 3 for any other failure or an unusable future. Once the future
 * has been consumed, later waits report 3 and log kInvalidFuture at level 4. The exception is wait
 * after a received reply, which keeps reporting 0. Each test settles a promise to drive one
 * outcome.
 */
#include "message/ReplyImpl.h"
#include "support/CapturingLogger.h"
#include "BusMocks.h"

#include <gtest/gtest.h>

namespace {

using QuillonTest::LogCapture;
using Promise = std::promise<std::shared_ptr<Tessel::Message>>;

const wchar_t kInvalidFuture[] = L"Reply future is in an invalid state. Returning.";

// Wraps an error code in the ReplyFailure exception that the future carries as a bus failure.
std::exception_ptr busFailure(std::errc code)
{
    return std::make_exception_ptr(Tessel::ReplyFailure(std::make_error_code(code)));
}

TEST(ReplyImplTest, AReceivedReplyStaysReceivedForWaitButNotForWaitFor)
{
    LogCapture log;
    Promise promise;
    Tessel::ReplyImpl reply(promise.get_future());
    const auto answer = QuillonTest::messageNamed(L"Answer");
    promise.set_value(answer);

    // wait returns 0 both times: once received, the reply is kept.
    EXPECT_EQ(0u, reply.wait());
    EXPECT_EQ(answer, reply.getReply());
    EXPECT_EQ(0u, reply.wait());
    EXPECT_TRUE(log.texts().empty());

    // waitFor does not reuse the kept reply: it finds the future consumed, reports 3, clears the
    // reply and logs once at level 4.
    EXPECT_EQ(3u, reply.waitFor(100));
    EXPECT_EQ(3u, reply.getStatus());
    EXPECT_EQ(nullptr, reply.getReply());
    EXPECT_EQ(std::vector<std::wstring>{kInvalidFuture}, log.texts(4));
}

TEST(ReplyImplTest, OutcomesOfTheFuture)
{
    struct Case {
        const char* what;
        std::function<void(Promise&)> settle;
        DWORD first;   // wait
        DWORD second;  // wait again: the future is consumed
    };
    // Only operation_canceled maps to 2; other bus errors, a null reply and a broken promise give
    // 3. The broken promise case moves the promise into a local that is destroyed without a value,
    // so the future ends with broken_promise.
    const Case cases[] = {
        {"bus timeout", [](Promise& p) { p.set_exception(busFailure(std::errc::operation_canceled)); }, 2, 3},
        {"bus failure", [](Promise& p) { p.set_exception(busFailure(std::errc::no_message_available)); }, 3, 3},
        {"empty reply", [](Promise& p) { p.set_value(nullptr); }, 3, 3},
        {"broken promise", [](Promise& p) { Promise gone(std::move(p)); }, 3, 3},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Promise promise;
        Tessel::ReplyImpl reply(promise.get_future());
        c.settle(promise);
        EXPECT_EQ(c.first, reply.wait()) << c.what;
        EXPECT_EQ(c.second, reply.wait()) << c.what;
        EXPECT_EQ(c.second, reply.getStatus()) << c.what;
        EXPECT_EQ(nullptr, reply.getReply()) << c.what;
        // Only the second wait logs at level 4; the first failure leaves no level-4 record.
        EXPECT_EQ(std::vector<std::wstring>{kInvalidFuture}, log.texts(4)) << c.what;
    }
}

TEST(ReplyImplTest, WaitForAnUnansweredRequestTimesOutAndStaysPending)
{
    LogCapture log;
    Promise promise;
    Tessel::ReplyImpl reply(promise.get_future());
    // A zero or negative bound returns 1 at once and logs the timeout at level 2 each time,
    // leaving the request pending.
    EXPECT_EQ(1u, reply.waitFor(0));
    EXPECT_EQ(1u, reply.waitFor(-5));
    EXPECT_EQ(1u, reply.getStatus());
    EXPECT_EQ((std::vector<std::wstring>{L"Reply waitFor timed out. Returning.", L"Reply waitFor timed out. Returning."}),
              log.texts(2));

    const auto answer = QuillonTest::messageNamed(L"Late");
    promise.set_value(answer);
    // The later value is still read, so a timed-out waitFor does not consume the future.
    EXPECT_EQ(0u, reply.waitFor(INT64_MAX)) << "a ready future answers at once, whatever the bound";
    EXPECT_EQ(answer, reply.getReply());
}

TEST(ReplyImplTest, WaitForReportsABusTimeout)
{
    Promise promise;
    Tessel::ReplyImpl reply(promise.get_future());
    promise.set_exception(busFailure(std::errc::operation_canceled));
    // operation_canceled gives 2 through waitFor, just as it does through wait.
    EXPECT_EQ(2u, reply.waitFor(1000));
    EXPECT_EQ(2u, reply.getStatus());
}

TEST(ReplyImplTest, AReplyWithoutAFutureFails)
{
    LogCapture log;
    // A default-constructed future has no shared state.
    Tessel::ReplyImpl reply{std::future<std::shared_ptr<Tessel::Message>>()};
    EXPECT_EQ(3u, reply.getReplyMessage());
    EXPECT_EQ(1u, reply.getStatus()) << "getReplyMessage itself leaves the status to its caller";
    // wait then fails too; together the two calls leave two level-4 records.
    EXPECT_EQ(3u, reply.wait());
    EXPECT_EQ(2u, log.texts(4).size());
}

}  // namespace
