#include "message/ReplyImpl.h"

#include "Logging/LogCall.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace Tessel {

ReplyImpl::ReplyImpl(std::future<std::shared_ptr<Message>> future) : future_(std::move(future)) {}

std::shared_ptr<Message> ReplyImpl::getReply()
{
    return status_.load() == kReplyReceived ? reply_ : nullptr;
}

DWORD ReplyImpl::wait()
{
    if (status_.load() == kReplyReceived) {
        return kReplyReceived;
    }
    const DWORD status = getReplyMessage();
    status_.store(status);
    return status;
}

DWORD ReplyImpl::waitFor(int64_t timeoutMilliseconds)
{
    if (!future_.valid()) {
        QLOG_ERROR(L"Reply future is in an invalid state. Returning.");
        status_.store(kReplyFailed);
        return kReplyFailed;
    }
    // Longer waits are cut to about 24.8 days, so that the deadline the standard
    // library computes from the clock cannot overflow.
    constexpr int64_t kLongestWaitMilliseconds = 0x7FFFFFFF;
    const auto timeout = std::chrono::milliseconds(
        timeoutMilliseconds <= 0 ? 0 : std::min(timeoutMilliseconds, kLongestWaitMilliseconds));
    if (future_.wait_for(timeout) != std::future_status::ready) {
        QLOG_WARNING(L"Reply waitFor timed out. Returning.");
        return status_.load();
    }
    const DWORD status = getReplyMessage();
    status_.store(status);
    return status;
}

DWORD ReplyImpl::getReplyMessage()
{
    if (!future_.valid()) {
        QLOG_ERROR(L"Reply future is in an invalid state. Returning.");
        return kReplyFailed;
    }
    try {
        reply_ = future_.get();
        return reply_ ? kReplyReceived : kReplyFailed;
    } catch (const ReplyFailure& failure) {
        return failure.code() == std::make_error_code(std::errc::operation_canceled) ? kReplyTimedOut : kReplyFailed;
    } catch (...) {
        // A broken promise (the client went away) or anything else stored in it.
        return kReplyFailed;
    }
}

}  // namespace Tessel
