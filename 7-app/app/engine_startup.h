// Engine start-up: StartEngine creates every long-lived engine object in a
// fixed order, each kept in its global pointer, and installs the matching
// release steps of ShutdownEngine (app/program_end.h):
//
//   gScreen (set up at the configured size and frame rate), gAppTitle,
//   gInputDevice, gSoundSystem and the 256 gSoundSlots, gNetSession,
//   gContext3D; the random seed; fullscreen; the input device opened; the
//   executable's directory made the working directory; gMusicArchive and
//   gDataArchive naming that directory; a cleared first frame; font 0 (the
//   "smalfont.bmp" file, else the built-in font); "Loading..." centred and
//   presented; the frame clocks started; "Init OK".
//
// The random seed is the low 32 bits of the screen clock's milliseconds, so
// every run differs; PRESS_SEED (0 to 4294967295) fixes it.
//
// Commands and these objects, one rule for every command family (2D, input,
// sound, 3D, network): a command reaches the object it works on through its
// global pointer, and when that object does not exist (start-up did not
// make it, or shutdown has released it) the command does nothing and gives
// back its empty result: 0, 0.0, "", zeros in its out-values, or the
// failure value its header names.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/dyn_string.h"

// The title given to StartEngine; nothing reads it afterwards.
extern DynString gAppTitle;

// Only the title is used; the other arguments are accepted and ignored.
// Returns 0. When the screen cannot be set up it prints
// "<title> cannot start: the display could not be set up" and ends the
// program at once (exit status 1 when no launcher takes over); the same
// with "<title> cannot start: the program's folder could not be found" when
// neither /proc nor the environment gives the executable's path.
int32_t StartEngine(int32_t a, int32_t b, char* commandLineBuffer, int32_t d, const char* title);

// The seed start-up gives the random generator: PRESS_SEED when it is set
// and valid, else the low 32 bits of clockMs.
uint32_t StartupSeed(double clockMs);
