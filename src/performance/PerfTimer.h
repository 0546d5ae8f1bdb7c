#pragma once

#include <cstdint>
#include <string>

namespace Tessel::internal {

// Measures a scoped piece of work and writes one Normal record when it ends:
// "M12NPerfTimer|name|start|end|elapsed", all in nanoseconds of the
// performance counter. The destructor stops a timer that was not stopped, so
// a timer left by an exception still reports.
class PerfTimer {
public:
    explicit PerfTimer(std::wstring name);
    PerfTimer(const PerfTimer&) = delete;
    PerfTimer& operator=(const PerfTimer&) = delete;
    ~PerfTimer();

    // Reports once; later calls do nothing.
    void stop();

    // Nanoseconds of the performance counter; split so that no product overflows.
    static int64_t nowNanoseconds() noexcept;

private:
    int64_t start_;
    std::wstring name_;
    bool stopped_ = false;
};

}  // namespace Tessel::internal
