// The clocks the engine reads, behind one seam so that tests and headless
// runs can use virtual time.
//
// Real time (the default) reads the system clocks and really sleeps. Virtual
// time starts at a fixed instant; every clock read advances it by a small
// step and every sleep advances it by the sleep's length, so busy-waits and
// frame limiters end at once and a run is repeatable.
//
// A sleep under virtual time takes no real time while something is
// scripted to happen; when nothing is (the input emulation says so), it
// takes its length in real time as well, so a run waiting for input that
// can only come from outside (a window, a signal) idles instead of
// spinning a core. Virtual time advances the same either way.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since the Unix epoch, as a double (gettimeofday resolution).
double WallClockMs();
// Milliseconds since the clock started, wrapping at 32 bits (SDL_GetTicks).
uint32_t TicksMs();
void SleepMs(uint32_t ms);
// Microseconds of the system's wall clock, wrapping at 32 bits, whatever
// clock the engine reads (virtual time neither shows nor advances): for
// timing the hardware itself over spans of milliseconds. One gettimeofday,
// the cheapest clock the handheld's kernel has.
uint32_t RealClockUs();
void SleepNs(uint64_t ns);

// Switch to virtual time starting at the given epoch milliseconds; each read
// advances it by readStepUs microseconds.
void UseVirtualClock(double startEpochMs = 1.0e12, uint32_t readStepUs = 10);
void UseRealClock();
bool IsVirtualClock();
// Advance virtual time by hand (tests); ignored in real time.
void AdvanceVirtualClockUs(uint64_t us);
// Whether a sleep under virtual time also takes real time; off until set.
void SetVirtualSleepsTakeRealTime(bool real);

}  // namespace platform
