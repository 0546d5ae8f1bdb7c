#pragma once

#include "message/MessageBus.h"

#include <atomic>
#include <future>
#include <memory>
#include <system_error>

namespace Tessel {

// Status values of a Reply.
constexpr DWORD kReplyReceived = 0;
constexpr DWORD kReplyPending = 1;
constexpr DWORD kReplyTimedOut = 2;
constexpr DWORD kReplyFailed = 3;

// What the client stores in a reply future when the bus answers a request with
// a failure status. The code is std::errc::operation_canceled for a timeout,
// std::errc::no_message_available for any other failure. (std::future_error
// cannot carry such codes in this standard library.)
class ReplyFailure : public std::system_error {
public:
    using std::system_error::system_error;
};

// The requester's handle on one request. Meant for one waiting thread;
// getStatus may be read from any thread.
class ReplyImpl : public Reply {
public:
    explicit ReplyImpl(std::future<std::shared_ptr<Message>> future);

    DWORD getStatus() override { return status_.load(); }
    // The reply while the status is kReplyReceived; empty otherwise.
    std::shared_ptr<Message> getReply() override;
    // Blocks until the bus answered, unless a reply was already received.
    DWORD wait() override;
    // Waits at most timeoutMilliseconds (none when zero or less; at most about
    // 24.8 days). On timeout the status stays as it was.
    DWORD waitFor(int64_t timeoutMilliseconds) override;

    // Takes the value out of the future: kReplyReceived with a non-empty
    // reply, kReplyTimedOut when the bus reported a timeout, kReplyFailed for
    // everything else, an already consumed future included.
    DWORD getReplyMessage();

private:
    std::atomic<DWORD> status_{kReplyPending};
    std::shared_ptr<Message> reply_;
    std::future<std::shared_ptr<Message>> future_;
};

}  // namespace Tessel
