// Input scripts: a small text format that sets the emulated buttons and
// finger at given times, so a headless run is reproducible (docs/input.md
// describes it for users).
//
//   <time> buttons <word>          the whole button word (decimal or 0x hex)
//   <time> press <name>...         these buttons go down
//   <time> release <name>...       these buttons go up
//   <time> touch <x> <y>           the finger is down at a screen pixel
//   <time> lift                    the finger goes up
//
// A time is milliseconds of the tick clock (500), or frames shown with an f
// (120f), so that the PC and the handheld get the same input at the same
// frames; 120f+50 is 50 ms after the first read that found 120 frames
// shown, for a screen that waits for input without showing frames. One
// script counts in one unit, its first event's.
// '#' starts a comment; blank lines are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::pc {

struct InputScriptEvent {
    enum class Kind : uint8_t { Buttons, Press, Release, Touch, Lift };
    // Ms: the tick clock (TicksMs); Frames: frames shown
    // (EmulatedMachine::ShownFrameCount).
    enum class Unit : uint8_t { Ms, Frames };
    uint32_t time;
    Kind kind;
    uint32_t mask;  // Buttons: the whole word; Press and Release: the bits
    int32_t x;      // Touch: screen pixels
    int32_t y;
    Unit unit = Unit::Ms;
    uint32_t afterMs = 0;  // Frames: milliseconds after the frame was first found shown
};

// Button bits by script name ("up", "upleft", "a", "volup", "exit", ...); 0
// for unknown names.
uint32_t ButtonMaskByName(const std::string& name);

// Parses script text. Lines that do not parse are reported on standard
// output with their line number and skipped; events must come in
// non-decreasing time order, in the unit of the first event (a line going
// back in time or in the other unit is reported too).
std::vector<InputScriptEvent> ParseInputScript(const std::string& text);

}  // namespace platform::pc
