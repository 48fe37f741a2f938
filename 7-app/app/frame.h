// The end of every frame and the timing commands that read the frame clocks.
//
// CmdPresentFrame, in order: stamps the frame clocks; reads the buttons
// afresh; ends the program normally while the exit combination (Vol+ and
// Vol- together) is held and gExitComboEnabled is set, before anything is
// shown; closes the 3D frame; pumps events, ending the program normally
// when the user asked for the end (the window closed); presents through the
// screen object (which holds the frame rate to its limit); then puts the 2D
// drawing state back to its defaults (plain copy, alpha factor 1, the
// background drawn, the whole-screen viewport, 3D texture parameter 0).
//
// Frame clocks are milliseconds on the screen clock (wall clock since the
// Unix epoch), so only their differences mean anything. The waits here run
// on the platform's monotonic clock instead: a step of the wall clock can
// neither stretch nor cut them, and virtual time drives them in tests.
#pragma once

#include <cstdint>

extern double gFrameTimeMs;      // when the last CmdPresentFrame began
extern double gPrevFrameTimeMs;  // gFrameTimeMs before that
extern double gTimerBaseMs;      // the end of start-up: origin of CmdElapsedMs

void CmdPresentFrame();

// gFrameTimeMs - gPrevFrameTimeMs, or 1.0 when that is 0 or less (right
// after start-up, or after the clock stepped back).
double CmdFrameDuration();
// Screen clock now - gTimerBaseMs.
double CmdElapsedMs();
// Spins until ms milliseconds have passed; 0, negative or NaN return at once.
void CmdBusyWait(double ms);
// Sleeps ms milliseconds (truncated; negative or NaN: no sleep).
void CmdSleep(double ms);

// The screen clock: the screen object's once it exists, else the wall clock
// it would read.
double ScreenClockNow();
// All three frame clocks := the screen clock now.
void ResetFrameClocks();
