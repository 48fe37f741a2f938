// The network code's own clock: real monotonic time. A network exists in real
// time whatever clock the frames run on, so every wait and sleep of net/
// (the waits for the host, the session thread's rounds, connect, poll and
// download timeouts) reads this clock and never the platform's frame clock,
// which a headless run may have switched to virtual time.
#pragma once

#include <cstdint>

namespace netclock {

// Microseconds on the monotonic clock since an arbitrary start.
int64_t NowUs();
// Sleeps for ns nanoseconds of real time, resumed after signals.
void SleepNs(uint64_t ns);

// A moment ms milliseconds after its making; a negative ms never comes.
class Deadline {
public:
    explicit Deadline(int64_t ms);
    bool Passed() const;
    // Milliseconds left, rounded up, for poll(): 0 once passed, -1 for never.
    int MsLeft() const;

private:
    int64_t atUs_;  // -1: never
};

}  // namespace netclock
