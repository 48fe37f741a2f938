// The clocks the engine reads, behind one seam so that tests and headless
// runs can use virtual time.
//
// Real time (the default) reads the system clocks and really sleeps. Virtual
// time starts at a fixed instant; every clock read advances it by a small
// step and every sleep advances it by the sleep's length, so busy-waits and
// frame limiters end at once and a run is repeatable.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since the Unix epoch, as a double (gettimeofday resolution).
double WallClockMs();
// Milliseconds since the clock started, wrapping at 32 bits (SDL_GetTicks).
uint32_t TicksMs();
void SleepMs(uint32_t ms);
void SleepNs(uint64_t ns);

// Switch to virtual time starting at the given epoch milliseconds; each read
// advances it by readStepUs microseconds.
void UseVirtualClock(double startEpochMs = 1.0e12, uint32_t readStepUs = 10);
void UseRealClock();
bool IsVirtualClock();
// Advance virtual time by hand (tests); ignored in real time.
void AdvanceVirtualClockUs(uint64_t us);

}  // namespace platform
