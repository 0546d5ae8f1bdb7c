/*
 * Exercises the sandbox bus end to end, both through the raw MessageBusFunctions table and through
 * MessageBusClient objects built on the fixture's handle. The tests cover delivery to exact and
 * filter subscribers, handle and argument checks, subscriptions owned by separate handles,
 * callbacks that remove themselves, and requests that are answered, time out or find no
 * subscriber. A final test runs several publishers while subscriptions come and go. Responder
 * supplies a second client that answers requests or holds them open, and every wait is bounded so
 * that a hang shows up as a failure.
 */
#include "SandboxBusFixture.h"

#include "message/ModuleException.h"
#include "message/ReplyImpl.h"
#include "module/ModuleStatus.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace {

using QuillonTest::SandboxBusTest;
using Tessel::Message;

constexpr int64_t kBoundMilliseconds = 10000;  // every wait is bounded by this

// Builds the message through Tessel::makeMessage with an empty second string; the pointer stays
// null if that call does not set it.
std::shared_ptr<Message> makeMessage(const std::wstring& name, const std::wstring& payload)
{
    std::shared_ptr<Message> message;
    Tessel::makeMessage(message, name, L"", payload);
    return message;
}

// True only when COM reports the calling thread's apartment and it is the multithreaded one; a
// failed query also gives false.
bool inMultithreadedApartment()
{
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    return SUCCEEDED(::CoGetApartmentType(&type, &qualifier)) && type == APTTYPE_MTA;
}

// A multiset lets the comparison ignore the order in which subscribers were called; each delivery
// must also be flagged as delivered.
std::multiset<DWORD> statusesOf(const std::vector<SandboxDelivery>& deliveries)
{
    std::multiset<DWORD> statuses;
    for (const SandboxDelivery& delivery : deliveries) {
        EXPECT_TRUE(delivery.delivered);
        statuses.insert(delivery.status);
    }
    return statuses;
}

TEST_F(SandboxBusTest, PublishReachesExactAndWholeNameFilterSubscribersOnComThreads)
{
    auto client = makeClient();
    struct Seen {
        std::wstring who;
        std::wstring name;
        std::wstring payload;
        MessageHeader header;
        bool mta;
    };
    std::mutex mutex;
    std::vector<Seen> seen;
    // recorder(who, result) makes a handler that logs what it saw under the shared mutex and
    // returns result, so each subscriber's status can be told apart at the publisher. The
    // apartment is read before the lock is taken.
    const auto recorder = [&](const wchar_t* who, DWORD result) {
        return [&, who, result](std::shared_ptr<Message> message) -> DWORD {
            const bool mta = inMultithreadedApartment();
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back({who, message->getName(), message->getPayload(), *message->getHeader(), mta});
            return result;
        };
    };
    ASSERT_EQ(0u, client->subscribe(L"E2E.Ping", recorder(L"exact", MODULE_STATUS_SUCCESS)));
    // Returns NOT_FOUND on purpose, so the two subscribers report different statuses.
    ASSERT_EQ(0u, client->subscribeFilter(LR"(E2E\..*)", recorder(L"filter", MODULE_STATUS_NOT_FOUND)));

    MessageHeader header = Tessel::defaultMessageHeader();
    // Distinct bytes in hostData, together with a non-default totalSize and targetSessionId, let
    // the memcmp below show that the whole header reaches each subscriber unchanged.
    for (size_t i = 0; i < sizeof(header.hostData); ++i) {
        header.hostData[i] = static_cast<uint8_t>(0xA0 + i);
    }
    header.totalSize = 4242;
    header.targetSessionId = 0;
    const auto ping = publishAsHost(L"E2E.Ping", L"{\"n\":1}", &header);
    EXPECT_EQ(0u, ping.status);
    EXPECT_EQ((std::multiset<DWORD>{MODULE_STATUS_SUCCESS, MODULE_STATUS_NOT_FOUND}), statusesOf(ping.deliveries))
        << "each subscriber's status reaches the publisher";
    {
        std::lock_guard<std::mutex> lock(mutex);
        // One call for each subscriber: the exact subscription and the filter both match
        // "E2E.Ping".
        ASSERT_EQ(2u, seen.size());
        for (const Seen& s : seen) {
            EXPECT_EQ(L"E2E.Ping", s.name) << s.who.c_str();
            EXPECT_EQ(L"{\"n\":1}", s.payload) << s.who.c_str();
            EXPECT_EQ(0, std::memcmp(&header, &s.header, sizeof(header))) << "header carried, " << s.who.c_str();
            EXPECT_TRUE(s.mta) << "delivery thread in the multithreaded apartment, " << s.who.c_str();
        }
    }

    struct Case {
        const wchar_t* name;
        size_t deliveries;
    };
    const std::wstring longName = L"E2E." + std::wstring(100000, L'x');
    // "E2E.Pong" matches only the filter; "e2e.ping" shows both kinds of match are case-sensitive;
    // "XE2E.Ping" and "E2E" show the filter must match the whole name; the 100000-character name
    // still reaches the filter.
    const Case cases[] = {{L"E2E.Pong", 1}, {L"e2e.ping", 0}, {L"XE2E.Ping", 0}, {L"E2E", 0}, {longName.c_str(), 1}};
    for (const Case& c : cases) {
        // Only the first 24 characters label a failure, which keeps the long name out of the
        // output.
        const std::wstring label = std::wstring(c.name).substr(0, 24);
        const auto published = publishAsHost(c.name, L"");
        // With no delivery the publish reports NO_SUBSCRIBERS; otherwise it reports 0.
        EXPECT_EQ(c.deliveries == 0 ? MODULE_STATUS_NO_SUBSCRIBERS : 0u, published.status) << label;
        EXPECT_EQ(c.deliveries, published.deliveries.size()) << label;
    }
}

TEST_F(SandboxBusTest, EveryEntryChecksItsHandleAndArguments)
{
    // A value that getBusHandle never handed out.
    void* const stranger = reinterpret_cast<void*>(0x1234);
    MessageHeader header = Tessel::defaultMessageHeader();
    const auto callback = [](void*, const MessageHeader*, const wchar_t*, const wchar_t*, const wchar_t*) -> DWORD {
        return 0;
    };
    const auto replyCallback = [](void*, uint64_t, const MessageHeader*, const wchar_t*, const wchar_t*,
                                  const wchar_t*, DWORD) -> DWORD { return 0; };
    EXPECT_EQ(MODULE_STATUS_INVALID_HANDLE, functions_->publish(stranger, &header, L"N", L"", L""));
    EXPECT_EQ(MODULE_STATUS_INVALID_HANDLE,
              functions_->request(stranger, 0, nullptr, replyCallback, &header, L"N", L"", L"", 10));
    // subscribe and subscribeFilter return a subscription id, with 0 meaning refused, so an
    // unknown handle shows up as 0 rather than as INVALID_HANDLE.
    EXPECT_EQ(0u, functions_->subscribe(stranger, nullptr, callback, L"N"));
    EXPECT_EQ(0u, functions_->subscribeFilter(stranger, nullptr, callback, L"N"));
    EXPECT_EQ(MODULE_STATUS_INVALID_HANDLE, functions_->unsubscribe(stranger, 1));
    EXPECT_EQ(MODULE_STATUS_INVALID_HANDLE, functions_->unregisterReplyCallback(stranger, replyCallback));
    EXPECT_EQ(MODULE_STATUS_INVALID_HANDLE, functions_->releaseBusHandle(stranger));
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, functions_->getBusHandle(nullptr));

    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, functions_->publish(handle_, &header, nullptr, L"", L""));
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER,
              functions_->request(handle_, 0, nullptr, nullptr, &header, L"N", L"", L"", 10));
    // Refused for a null callback here, and on the next line for a pattern that does not compile.
    EXPECT_EQ(0u, functions_->subscribe(handle_, nullptr, nullptr, L"N"));
    EXPECT_EQ(0u, functions_->subscribeFilter(handle_, nullptr, callback, L"(unclosed")) << "invalid pattern";
    // A valid handle paired with an id it never issued.
    EXPECT_EQ(MODULE_STATUS_NOT_FOUND, functions_->unsubscribe(handle_, 999));

    // A released handle is refused like any unknown one.
    void* second = nullptr;
    ASSERT_EQ(0u, functions_->getBusHandle(&second));
    ASSERT_EQ(0u, functions_->releaseBusHandle(second));
    EXPECT_EQ(MODULE_STATUS_INVALID_HANDLE, functions_->publish(second, &header, L"N", L"", L""));
    EXPECT_EQ(MODULE_STATUS_INVALID_HANDLE, functions_->releaseBusHandle(second));

    // The client compiles a filter before the bus sees it.
    auto client = makeClient();
    // The client throws the std::regex error itself instead of returning a status.
    EXPECT_THROW(client->subscribeFilter(L"(unclosed", [](std::shared_ptr<Message>) { return 0ul; }),
                 std::regex_error);
}

TEST_F(SandboxBusTest, HandlesOfOneProcessShareTheBusAndKeepWhatTheyOwn)
{
    // As a host and a module that loaded the library itself: two handles.
    void* second = nullptr;
    ASSERT_EQ(0u, functions_->getBusHandle(&second));
    // A second call yields a handle distinct from the fixture's.
    ASSERT_NE(handle_, second);
    const auto callback = [](void*, const MessageHeader*, const wchar_t*, const wchar_t*, const wchar_t*) -> DWORD {
        return MODULE_STATUS_DATA_ERROR;
    };
    const DWORD id = functions_->subscribe(second, nullptr, callback, L"E2E.Shared");
    ASSERT_NE(0u, id);

    const auto published = publishAsHost(L"E2E.Shared", L"");
    EXPECT_EQ(0u, published.status);
    // Publishing on handle_ reaches a subscription made on second, because both share one bus.
    ASSERT_EQ(1u, published.deliveries.size()) << "a publish reaches the other handle's subscription";
    EXPECT_EQ(MODULE_STATUS_DATA_ERROR, published.deliveries[0].status);
    // A subscription id is honoured only by the handle that made it.
    EXPECT_EQ(MODULE_STATUS_NOT_FOUND, functions_->unsubscribe(handle_, id)) << "not this handle's subscription";

    ASSERT_EQ(0u, functions_->releaseBusHandle(second));
    // Releasing second drops its subscriptions, leaving the name with none.
    EXPECT_EQ(MODULE_STATUS_NO_SUBSCRIBERS, publishAsHost(L"E2E.Shared", L"").status)
        << "its subscriptions went with the handle";
    auto client = makeClient();
    ASSERT_EQ(0u, client->subscribe(L"E2E.Shared", [](std::shared_ptr<Message>) { return 0ul; }));
    EXPECT_EQ(1u, publishAsHost(L"E2E.Shared", L"").deliveries.size()) << "the bus goes on for the other handle";
}

TEST_F(SandboxBusTest, ACallbackMayUnsubscribeItselfAndUnregisterItsReplyCallback)
{
    // Both would wait for the very call they are made from if the bus did not
    // recognise it; the bounded publish would then report a timeout.
    struct Context {
        const MessageBusFunctions* functions;
        void* handle;
        DWORD id;
        DWORD unsubscribed;
    };
    // unsubscribed starts as a failure code, so the check below also fails if the callback never
    // ran.
    Context context{functions_, handle_, 0, MODULE_STATUS_UNSUCCESSFUL};
    const MessageBusMessageCallback selfRemoving = [](void* raw, const MessageHeader*, const wchar_t*, const wchar_t*,
                                                      const wchar_t*) -> DWORD {
        auto* c = static_cast<Context*>(raw);
        // Unsubscribes its own id from inside its own delivery.
        c->unsubscribed = c->functions->unsubscribe(c->handle, c->id);
        return MODULE_STATUS_SUCCESS;
    };
    context.id = functions_->subscribe(handle_, &context, selfRemoving, L"E2E.Once");
    ASSERT_NE(0u, context.id);
    const auto first = publishAsHost(L"E2E.Once", L"");
    EXPECT_EQ(0u, first.status);
    EXPECT_EQ(0u, context.unsubscribed);
    // The subscription is gone after its single delivery.
    EXPECT_EQ(MODULE_STATUS_NO_SUBSCRIBERS, publishAsHost(L"E2E.Once", L"").status);

    struct ReplyContext {
        const MessageBusFunctions* functions;
        void* handle;
        std::promise<DWORD> unregistered;
    };
    ReplyContext replyContext{functions_, handle_, {}};
    // Static, so the captureless lambda, which converts to a plain function pointer, can name
    // itself when it unregisters.
    static MessageBusReplyCallback selfUnregistering;
    selfUnregistering = [](void* raw, uint64_t, const MessageHeader*, const wchar_t*, const wchar_t*, const wchar_t*,
                           DWORD) -> DWORD {
        auto* c = static_cast<ReplyContext*>(raw);
        c->unregistered.set_value(c->functions->unregisterReplyCallback(c->handle, selfUnregistering));
        return MODULE_STATUS_SUCCESS;
    };
    // A subscriber that returns without replying, so the request below can only time out.
    ASSERT_NE(0u, functions_->subscribe(handle_, nullptr,
                                         [](void*, const MessageHeader*, const wchar_t*, const wchar_t*,
                                            const wchar_t*) -> DWORD { return 0; },
                                         L"E2E.Silent"));
    MessageHeader header = Tessel::defaultMessageHeader();
    // The final 1 is the request's timeout; the reply callback then runs for the timeout and
    // unregisters itself from inside that call.
    ASSERT_EQ(0u, functions_->request(handle_, 1, &replyContext, selfUnregistering, &header, L"E2E.Silent", L"", L"",
                                      1));
    auto unregistered = replyContext.unregistered.get_future();
    // set_value runs inside the callback, so a ready future proves that the callback got back from
    // unregisterReplyCallback within the bound.
    ASSERT_EQ(std::future_status::ready, unregistered.wait_for(std::chrono::milliseconds(kBoundMilliseconds)))
        << "the request timed out and the callback returned";
    EXPECT_EQ(0u, unregistered.get());
}

// A second client that answers "E2E.Ask" with "echo:" and the payload, and
// hands the reply link of "E2E.Hold" to the test instead of answering.
class Responder {
public:
    // Both handlers are registered in the constructor, so the responder answers as soon as it
    // exists.
    explicit Responder(std::shared_ptr<Tessel::MessageBusClient> client) : client_(std::move(client))
    {
        Tessel::MessageBusClient* self = client_.get();
        // Captures a raw pointer, because a shared_ptr in a handler stored by the client would
        // keep that client alive.
        EXPECT_EQ(0u, client_->subscribe(L"E2E.Ask", [self](std::shared_ptr<Message> ask) {
            return self->publish(replyTo(*ask, L"echo:" + ask->getPayload()));
        }));
        // Returns 0 without replying, so the request stays open until a test replies with the held
        // link or the request times out.
        EXPECT_EQ(0u, client_->subscribe(L"E2E.Hold", [this](std::shared_ptr<Message> ask) {
            std::lock_guard<std::mutex> lock(mutex_);
            held_.push_back(ask->getHeader()->replyLink);
            heldChanged_.notify_all();
            return 0ul;
        }));
    }

    // A reply is an ordinary message with the reply flag bit set and the request's replyLink,
    // which is what ties it to the waiting request.
    static std::shared_ptr<Message> replyTo(uint64_t link, const std::wstring& payload)
    {
        auto reply = makeMessage(L"E2E.Answer", payload);
        reply->getHeader()->flags |= 1u << kReplyFlagBit;
        reply->getHeader()->replyLink = link;
        return reply;
    }
    static std::shared_ptr<Message> replyTo(const Message& ask, const std::wstring& payload)
    {
        return replyTo(ask.getHeader()->replyLink, payload);
    }

    // The reply link of the next held request; 0 when none came in time.
    uint64_t nextHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate guards against spurious wakeups; wait_for returns false only when the list
        // is still empty at the bound.
        if (!heldChanged_.wait_for(lock, std::chrono::milliseconds(kBoundMilliseconds), [&] { return !held_.empty(); })) {
            return 0;
        }
        // Links are handed out in the order the requests arrived.
        const uint64_t link = held_.front();
        held_.erase(held_.begin());
        return link;
    }

    Tessel::MessageBusClient& client() { return *client_; }

private:
    std::mutex mutex_;
    std::condition_variable heldChanged_;
    std::vector<uint64_t> held_;
    std::shared_ptr<Tessel::MessageBusClient> client_;  // last: its handlers use the members above
};

TEST_F(SandboxBusTest, RequestsAreAnsweredTimedOutOrRefused)
{
    Responder responder(makeClient());
    auto requester = makeClient();

    // request takes the timeout as a non-const reference, so it has to be an lvalue.
    uint64_t timeout = kBoundMilliseconds;
    std::shared_ptr<Tessel::Reply> answered;
    // Blocking form: request fills answered, and waitFor then waits for the echo to arrive.
    ASSERT_EQ(0u, requester->request(makeMessage(L"E2E.Ask", L"hello"), answered, timeout));
    EXPECT_EQ(Tessel::kReplyReceived, answered->waitFor(kBoundMilliseconds));
    ASSERT_TRUE(answered->getReply());
    EXPECT_EQ(L"echo:hello", answered->getReply()->getPayload());
    EXPECT_EQ(L"E2E.Answer", answered->getReply()->getName());

    std::promise<DWORD> completed;
    // Completion form: the callback receives the Reply once it ends, and its status is passed on
    // through the promise.
    ASSERT_EQ(0u, requester->request(makeMessage(L"E2E.Ask", L"again"),
                                     [&](std::shared_ptr<Tessel::Reply> reply) { completed.set_value(reply->getStatus()); },
                                     timeout));
    auto completion = completed.get_future();
    ASSERT_EQ(std::future_status::ready, completion.wait_for(std::chrono::milliseconds(kBoundMilliseconds)));
    EXPECT_EQ(Tessel::kReplyReceived, completion.get());

    // Fifty milliseconds against a handler that never replies, so this request times out.
    uint64_t shortTimeout = 50;
    std::shared_ptr<Tessel::Reply> unanswered;
    ASSERT_EQ(0u, requester->request(makeMessage(L"E2E.Hold", L""), unanswered, shortTimeout));
    // Waits until the responder has received the request before checking for the timeout.
    const uint64_t link = responder.nextHeld();
    ASSERT_NE(0u, link) << "the bus puts a reply link into the request";
    EXPECT_EQ(Tessel::kReplyTimedOut, unanswered->waitFor(kBoundMilliseconds));
    // The bus dropped the request at its timeout, so a reply carrying its link finds nothing to go
    // to.
    EXPECT_EQ(MODULE_STATUS_NOT_FOUND, responder.client().publish(Responder::replyTo(link, L"late")))
        << "a reply after the timeout has no request to go to";

    std::shared_ptr<Tessel::Reply> nobody;
    // With nobody subscribed, the request fails at once and leaves the reply pointer null.
    EXPECT_EQ(MODULE_STATUS_NO_SUBSCRIBERS, requester->request(makeMessage(L"E2E.Nobody", L""), nobody, timeout));
    EXPECT_FALSE(nobody);
}

TEST_F(SandboxBusTest, NoReplyReachesAClientAfterItsDestruction)
{
    Responder responder(makeClient());
    std::shared_ptr<Tessel::Reply> pending;
    uint64_t link = 0;
    {
        // The requester lives only in this block, and its request is still open when it is
        // destroyed.
        auto requester = makeClient();
        uint64_t timeout = kBoundMilliseconds;
        ASSERT_EQ(0u, requester->request(makeMessage(L"E2E.Hold", L""), pending, timeout));
        link = responder.nextHeld();
        ASSERT_NE(0u, link);
    }
    // pending outlives the client that made it and ends as failed instead of waiting out its
    // timeout.
    EXPECT_EQ(Tessel::kReplyFailed, pending->wait()) << "the requester went away";
    // The destroyed client's requests were dropped with its reply callback.
    EXPECT_EQ(MODULE_STATUS_NOT_FOUND, responder.client().publish(Responder::replyTo(link, L"too late")));
}

TEST_F(SandboxBusTest, SeveralPublishersWhileSubscriptionsComeAndGo)
{
    constexpr int kHostPublishers = 2;
    constexpr int kModulePublishers = 2;
    constexpr int kChurnGenerations = 40;
    constexpr int kMostMessagesEach = 5000;  // bounds the run if churn calls never come

    auto client = makeClient();
    std::mutex mutex;
    std::condition_variable changed;
    std::multiset<std::wstring> seen;
    // Registered under the key "stable"; it records every payload, and the totals below count only
    // its records.
    ASSERT_EQ(0u, client->subscribe(L"E2E.Load", L"stable", [&](std::shared_ptr<Message> message) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.insert(message->getPayload());
        changed.notify_all();
        return 0ul;
    }));

    // Subscriptions that come and go while the publishers run. A churn call
    // that starts after its unsubscribe returned, or is still running when it
    // returns, is a fault. Each churn subscription stays until it was called
    // (bounded), and its calls take a millisecond, so that unsubscribe has
    // running calls to wait for.
    std::atomic<bool> churnDone{false};
    // Every generation up to this value has returned from unsubscribe, because the value is stored
    // only after that call returns.
    std::atomic<int> closedGeneration{0};
    int calledGeneration = 0;  // under mutex
    std::atomic<int> lateCalls{0};
    std::atomic<int> churnCalls{0};
    std::thread churn([&] {
        for (int generation = 1; generation <= kChurnGenerations; ++generation) {
            // A call is late when its generation is already closed. It is checked on entry, and
            // again after the one-millisecond sleep to catch a call that was still running when
            // unsubscribe returned.
            client->subscribeFilter(LR"(E2E\.Lo.*)", L"churn", [&, generation](std::shared_ptr<Message>) {
                lateCalls += generation <= closedGeneration.load();
                ++churnCalls;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    calledGeneration = generation;
                    changed.notify_all();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lateCalls += generation <= closedGeneration.load();
                return 0ul;
            });
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Waits up to one second for this generation's first call; on timeout the
                // generation is unsubscribed without having been called.
                changed.wait_for(lock, std::chrono::milliseconds(1000), [&] { return calledGeneration == generation; });
            }
            // Unsubscribes by key and only then marks the generation closed.
            client->unsubscribe(L"churn");
            closedGeneration.store(generation);
        }
        // Ends the publishers' loops.
        churnDone.store(true);
    });

    std::atomic<int> failures{0};
    // Each entry is written only by its own thread and is read only after the joins.
    std::vector<int> sent(kHostPublishers + kModulePublishers, 0);
    std::vector<std::thread> publishers;
    for (int t = 0; t < kHostPublishers + kModulePublishers; ++t) {
        publishers.emplace_back([&, t] {
            // sent[t] is raised in the increment step, after a publish, so it counts exactly the
            // messages sent.
            for (int i = 0; i < kMostMessagesEach && !churnDone.load(); ++i, ++sent[t]) {
                const std::wstring payload = std::to_wstring(t) + L"-" + std::to_wstring(i);
                if (t < kHostPublishers) {
                    const auto published = publishAsHost(L"E2E.Load", payload);
                    // A host publish fails when the bus reports an error or no subscriber got it;
                    // because of the stable subscription, at least one delivery is expected.
                    failures += published.status != 0 || published.deliveries.empty();
                } else {
                    // Module-side publishes go through the client.
                    failures += client->publish(makeMessage(L"E2E.Load", payload)) != 0;
                }
            }
        });
    }
    for (std::thread& publisher : publishers) {
        publisher.join();
    }
    churn.join();
    size_t total = 0;
    for (int count : sent) {
        total += count;
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits, bounded, until the stable subscriber has seen as many payloads as were sent, in
        // case some deliveries are still in flight.
        changed.wait_for(lock, std::chrono::milliseconds(kBoundMilliseconds), [&] { return seen.size() >= total; });
    }

    // Adds the counts to the test report.
    RecordProperty("messages", static_cast<int>(total));
    RecordProperty("churnCalls", churnCalls.load());
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0, lateCalls.load()) << "of " << churnCalls.load() << " churn calls";
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(total, seen.size()) << "nothing lost, nothing doubled";
    // Each payload "t-i" is unique, so a count of one for every payload shows that no message was
    // lost or delivered twice.
    for (int t = 0; t < kHostPublishers + kModulePublishers; ++t) {
        for (int i = 0; i < sent[t]; ++i) {
            EXPECT_EQ(1u, seen.count(std::to_wstring(t) + L"-" + std::to_wstring(i))) << t << "-" << i;
        }
    }
}

}  // namespace
