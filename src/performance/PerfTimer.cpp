/*
 * Turns performance-counter ticks into nanoseconds, using a frequency read once, and has PerfTimer
 * log one record with start, end and elapsed time when it is stopped or destroyed.
 */
#include "performance/PerfTimer.h"

#include "Logging/LogCall.h"

#include <windows.h>

#include <utility>

namespace Tessel::internal {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

int64_t CounterFrequency() noexcept
{
    // Fixed at boot; QueryPerformanceFrequency cannot fail on Windows XP and later.
    static const int64_t frequency = [] {
        LARGE_INTEGER value;
        ::QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }();
    return frequency;
}

}  // namespace

int64_t PerfTimer::nowNanoseconds() noexcept
{
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    const int64_t frequency = CounterFrequency();
    // Whole seconds and the remainder are scaled separately. At 10 000 000 ticks per second,
    // counter 25 000 003 gives 2 * 1e9 + (5 000 003 * 1e9) / 1e7 = 2 500 000 300 ns.
    return (counter.QuadPart / frequency) * kNanosecondsPerSecond +
           ((counter.QuadPart % frequency) * kNanosecondsPerSecond) / frequency;
}

PerfTimer::PerfTimer(std::wstring name) : start_(nowNanoseconds()), name_(std::move(name)) {}

PerfTimer::~PerfTimer()
{
    try {
        stop();
    } catch (...) {
        // Reporting is best effort; a destructor runs during unwinding too.
    }
}

void PerfTimer::stop()
{
    if (stopped_) {
        return;
    }
    const int64_t end = nowNanoseconds();
    const long long elapsed = end - start_;
    QLOG_NORMAL(L"M12NPerfTimer|%ls|%lld|%lld|%lld", name_.c_str(), static_cast<long long>(start_),
                static_cast<long long>(end), elapsed);
    // Set only after logging, so if the log call throws, the timer stays unstopped and the
    // destructor tries once more.
    stopped_ = true;
}

}  // namespace Tessel::internal
