#pragma once

// Timing shared by the benchmark programs: rounds of two bodies alternate,
// and each figure is the median of its rounds, so that a burst of load from
// elsewhere on the machine moves both or neither.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace QuillonBench {

// Seconds that count calls of body take.
template <typename Body>
double TimeCalls(int count, Body&& body)
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i) {
        body(i);
    }
    ::QueryPerformanceCounter(&end);
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double measured;  // seconds per call, median of the rounds
    double floor;     // the same for the floor
    double ratio;     // measured / floor, median of the rounds' ratios
};

// rounds rounds of count calls each, measured and floor in turn. The ratio is
// taken round by round, each from two runs right after each other.
template <typename Measured, typename Floor>
Figures Alternate(int rounds, int count, Measured&& measured, Floor&& floor)
{
    std::vector<double> measuredRounds;
    std::vector<double> floorRounds;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        measuredRounds.push_back(TimeCalls(count, measured) / count);
        floorRounds.push_back(TimeCalls(count, floor) / count);
        ratios.push_back(measuredRounds.back() / floorRounds.back());
    }
    return Figures{Median(measuredRounds), Median(floorRounds), Median(ratios)};
}

// Prints the verdict line; true when the goal is met.
inline bool Verdict(double ratio, double goal, bool atMost)
{
    const bool met = atMost ? ratio <= goal : ratio >= goal;
    std::printf("  ratio %.2f (goal: %s %.1f) %s\n", ratio, atMost ? "at most" : "at least", goal,
                met ? "met" : "NOT MET");
    return met;
}

}  // namespace QuillonBench
