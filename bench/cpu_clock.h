// The benchmarks' clock: the machine may be shared, so our code and its
// peers are compared by the CPU time they used rather than by the wall
// clock. Only what by its nature waits on another thread (a round trip over
// loopback sockets) is timed as elapsed time, on the monotonic clock.
#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

inline double SecondsOf(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline double CpuSeconds(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) { return SecondsOf(clock); }
inline double ElapsedSeconds() { return SecondsOf(CLOCK_MONOTONIC); }

// A benchmark loop of at least this much CPU time may be the one the
// benchmark reports (its minimum time is 0.5 s unless changed); shorter ones
// only size the loop, and peers need not be measured after them.
constexpr double kReportedLoopSeconds = 0.25;

// Calls of `frame` per second of this thread's CPU time, over at least
// `seconds` of it and three calls.
template <typename Frame>
double CallsPerCpuSecond(Frame&& frame, double seconds) {
    const double start = CpuSeconds();
    int calls = 0;
    double spent = 0;
    do {
        frame();
        ++calls;
        spent = CpuSeconds() - start;
    } while (calls < 3 || spent < seconds);
    return calls / spent;
}

// The median of repeated timings, 0 for none: the figure a benchmark reports
// from rounds, so that a burst of load on a shared machine does not move it.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
