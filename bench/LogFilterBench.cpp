// quillon-bench-logfilter: what a log call costs when the logger's severity
// filters it out, against an empty function call, in one run.
//
// The process's logger is the file logger at its default severity (3), and
// the call is a Normal record (level 1) with one argument, as the module's
// call sites make it: the instance lookup and the level test, no formatting.
// The floor calls a function that does nothing through a pointer the compiler
// cannot see through. Goal: at most 10 times the floor.

#include "Logging/CLogInstance.h"
#include "Logging/CLogging.h"
#include "Logging/LogCall.h"
#include "Logging/LogContext.h"
#include "bench/BenchRounds.h"

#include <cstdio>

namespace {

constexpr int kRounds = 15;
constexpr int kCallsPerRound = 1000000;
constexpr double kGoal = 10.0;

__attribute__((noinline)) void DoNothing(int value)
{
    asm volatile("" : : "r"(value));
}

void (*volatile g_doNothing)(int) = &DoNothing;

}  // namespace

int main()
{
    ETWLogging::CurrentLogContext().applicationName = L"QuillonBench";
    auto* logger = new ETWLogging::CLogging;
    if (logger->Initialize(L"QuillonBench", nullptr, nullptr, nullptr) != 0) {
        std::printf("the file logger cannot be initialised\n");
        delete logger;
        return 1;
    }
    delete ETWLogging::ReplaceLogger(logger);
    if (logger->IsLevelEnabled(ETWLogging::kLevelNormal)) {
        std::printf("the logger passes Normal records; nothing would be filtered\n");
        return 1;
    }

    const auto figures = QuillonBench::Alternate(
        kRounds, kCallsPerRound, [](int i) { QLOG_NORMAL(L"filtered record %d", i); },
        [](int i) { g_doNothing(i); });
    std::printf("log call filtered out by the severity, %d rounds of %d each, median per call:\n", kRounds,
                kCallsPerRound);
    std::printf("  log call (level 1, severity 3)   %8.2f ns\n", figures.measured * 1e9);
    std::printf("  empty function call              %8.2f ns\n", figures.floor * 1e9);
    return QuillonBench::Verdict(figures.ratio, kGoal, true) ? 0 : 1;
}
