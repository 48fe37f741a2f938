// Requests that reach the program from outside it, between frames.
#pragma once

namespace platform {

// Takes in what is pending (on a PC, the window's events) and tells whether
// the program may go on: false once the user has asked it to end, by
// closing its window. The request stays, so every later call is false too.
// The engine ends the program itself when it sees false; nothing here ends
// it. Always true on the handheld, which has no window.
bool PumpEvents();

}  // namespace platform
