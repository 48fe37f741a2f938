// The benchmarks' clock: the machine may be shared, so our code and its
// peers are compared by the CPU time they used rather than by the wall
// clock. Only what by its nature waits on another thread (a round trip over
// loopback sockets) is timed as elapsed time, on the monotonic clock.
#pragma once

#include <ctime>

inline double SecondsOf(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline double CpuSeconds(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) { return SecondsOf(clock); }
inline double ElapsedSeconds() { return SecondsOf(CLOCK_MONOTONIC); }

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
