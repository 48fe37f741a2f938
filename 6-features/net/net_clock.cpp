/*
 * Reads CLOCK_MONOTONIC for the microsecond clock that sleeps and Deadline share; a Deadline
 * stores its end in microseconds, with -1 meaning never.
 */
#include "net/net_clock.h"

#include <cerrno>
#include <climits>
#include <ctime>

namespace netclock {

int64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + static_cast<int64_t>(ts.tv_nsec) / 1000;
}

void SleepNs(uint64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    // On EINTR the sleep resumes with the remainder that nanosleep wrote back into ts.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

Deadline::Deadline(int64_t ms) : atUs_(ms < 0 ? -1 : NowUs() + ms * 1000) {}

bool Deadline::Passed() const { return atUs_ >= 0 && NowUs() >= atUs_; }

int Deadline::MsLeft() const {
    if (atUs_ < 0) return -1;
    const int64_t leftUs = atUs_ - NowUs();
    if (leftUs <= 0) return 0;
    // Rounding up keeps poll from waking early: 1 microsecond left gives 1 ms.
    const int64_t ms = (leftUs + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace netclock
