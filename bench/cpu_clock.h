// CPU time for the benchmarks: the machine may be shared, so our code and its
// peers are compared by the CPU time they used rather than by the wall clock.
#pragma once

#include <ctime>

inline double CpuSeconds(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
