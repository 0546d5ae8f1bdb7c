/*
 * Tests the line PerfTimer logs when a timer stops. timerLines keeps only records with the timer
 * prefix, checks their level and function, and parses the name with its start, end and elapsed
 * numbers. The tests check that a timer stopped twice and then destroyed logs once, that unwinding
 * still logs, and that nowNanoseconds never goes backwards.
 */
#include "performance/PerfTimer.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <stdexcept>

namespace {

using QuillonTest::LogCapture;

struct TimerLine {
    std::wstring name;
    long long start = 0;
    long long end = 0;
    long long elapsed = 0;
};

// The timer lines among the records, parsed.
std::vector<TimerLine> timerLines(const LogCapture& log)
{
    std::vector<TimerLine> lines;
    for (const auto& record : log.records()) {
        const std::wstring prefix = L"M12NPerfTimer|";
        if (record.text.rfind(prefix, 0) != 0) {
            continue;
        }
        // Every timer line, including one written on destruction, must come from stop at level 1.
        EXPECT_EQ(1u, record.level);
        EXPECT_EQ(L"Tessel::internal::PerfTimer::stop", record.function);
        const std::wstring rest = record.text.substr(prefix.size());
        // The first bar after the prefix ends the name; swscanf reads the three numbers from that
        // bar and must match all three.
        const size_t bar = rest.find(L'|');
        TimerLine line;
        line.name = rest.substr(0, bar);
        EXPECT_EQ(3, swscanf(rest.c_str() + bar, L"|%lld|%lld|%lld", &line.start, &line.end, &line.elapsed))
            << record.text.c_str();
        lines.push_back(line);
    }
    return lines;
}

TEST(PerfTimerTest, StoppedThenDestroyedWritesOneConsistentLine)
{
    LogCapture log;
    {
        Tessel::internal::PerfTimer timer(L"Work");
        timer.stop();
        // The repeated stop and the later destruction add no line, so exactly one is expected.
        timer.stop();
    }
    const auto lines = timerLines(log);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"Work", lines[0].name);
    EXPECT_GT(lines[0].start, 0);
    EXPECT_GE(lines[0].elapsed, 0);
    // elapsed must equal end minus start exactly.
    EXPECT_EQ(lines[0].elapsed, lines[0].end - lines[0].start);
}

TEST(PerfTimerTest, ATimerLeftByAnExceptionReports)
{
    LogCapture log;
    try {
        // The timer is destroyed during stack unwinding and still writes its line.
        Tessel::internal::PerfTimer timer(L"Unwound");
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    const auto lines = timerLines(log);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"Unwound", lines[0].name);
}

TEST(PerfTimerTest, TheClockIsMonotonic)
{
    const int64_t first = Tessel::internal::PerfTimer::nowNanoseconds();
    const int64_t second = Tessel::internal::PerfTimer::nowNanoseconds();
    EXPECT_GE(second, first);
}

}  // namespace
