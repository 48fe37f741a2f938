// Input scripts: a small text format that sets the emulated buttons and
// finger at given times of the tick clock, so a headless run is reproducible
// (docs/input.md describes it for users).
//
//   <time ms> buttons <word>          the whole button word (decimal or 0x hex)
//   <time ms> press <name>...         these buttons go down
//   <time ms> release <name>...       these buttons go up
//   <time ms> touch <x> <y>           the finger is down at a screen pixel
//   <time ms> lift                    the finger goes up
//
// '#' starts a comment; blank lines are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::pc {

struct InputScriptEvent {
    enum class Kind : uint8_t { Buttons, Press, Release, Touch, Lift };
    uint32_t time;  // tick clock (TicksMs)
    Kind kind;
    uint32_t mask;  // Buttons: the whole word; Press and Release: the bits
    int32_t x;      // Touch: screen pixels
    int32_t y;
};

// Button bits by script name ("up", "upleft", "a", "volup", "exit", ...); 0
// for unknown names.
uint32_t ButtonMaskByName(const std::string& name);

// Parses script text. Lines that do not parse are reported on standard
// output with their line number and skipped; events must come in
// non-decreasing time order (a line going back in time is reported too).
std::vector<InputScriptEvent> ParseInputScript(const std::string& text);

}  // namespace platform::pc
