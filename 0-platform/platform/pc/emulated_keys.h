// The window's keyboard as the handheld's buttons: which keys are held, and
// the button word they make (docs/input.md has the table).
//
// The engine reads the button word many times in one pass of reads (once
// per key it asks about) and ends each pass by taking in outside events
// (platform::PumpEvents: once per frame, once per pass of its input waits).
// A key pressed and let go at once (a quick or automated press) may come in
// at any of those reads, and be up again by the read that asks for it; so a
// press reads as down, held or not, for the rest of its pass and the whole
// pass after.
#pragma once

#include <cstdint>

namespace platform::pc {

// A key (SDLKey) went down or up; keys without a button are ignored.
void SetEmulatedKey(int32_t key, bool down);
// The buttons of the keys held: one bit per button key (Escape both volume
// buttons), and the stick bit of the arrows held (two arrows give the
// diagonal, opposite arrows cancel).
uint32_t KeyboardWord();
// The word a read of the buttons sees: the same, of the keys held and of
// every key pressed since the pass before the current one began.
uint32_t KeyboardWordAsRead();
// The engine's pass of reads ends, once it has taken in the events pending
// (their presses count for the pass that ends, and so for the next).
void EndKeyReadPass();
// Every key up.
void ReleaseEmulatedKeys();

}  // namespace platform::pc
