// The window's keyboard as the handheld's buttons: which keys are held, and
// the button word they make (docs/input.md has the table).
#pragma once

#include <cstdint>

namespace platform::pc {

// A key (SDLKey) went down or up; keys without a button are ignored.
void SetEmulatedKey(int32_t key, bool down);
// The buttons of the keys held: one bit per button key (Escape both volume
// buttons), and the stick bit of the arrows held (two arrows give the
// diagonal, opposite arrows cancel).
uint32_t KeyboardWord();
// Every key up.
void ReleaseEmulatedKeys();

}  // namespace platform::pc
