#include "game/held_presses.h"

#include <cstdint>

#include "device/input_commands.h"
#include "device/input_device.h"
#include "runtime/int_math.h"

namespace {

// What is down at a screen's first read of the buttons, and of the touch,
// is held over. Taken then rather than when the screen begins, so that the
// rule adds no read of its own: the devices are read, and the frames come
// out, exactly as without it. Buttons are held by their bits in the button
// word, so every key code of a button (A is codes 30 and 44) lets go at once.
struct HeldPresses {
    bool buttonsTaken = true;
    uint32_t buttons = 0;
    bool touchTaken = true;
    bool touch = false;
};
HeldPresses gHeld;

}  // namespace

void IgnoreHeldPresses() { gHeld = HeldPresses{false, 0, false, false}; }

bool KeyDown(double code) {
    const bool down = CmdKeyState(code) != 0.0;  // polls the buttons
    if (gInputDevice == nullptr) return down;
    const uint32_t word = gInputDevice->buttonWord;
    if (!gHeld.buttonsTaken) {
        gHeld.buttons = word;
        gHeld.buttonsTaken = true;
    }
    gHeld.buttons &= word;  // a button let go is free again
    if (!down || gHeld.buttons == 0) return down;
    JoystickState fresh{};
    DecodeButtonWord(word & ~gHeld.buttons, &fresh);
    return KeyTableDown(fresh, intmath::ToUint32Clamped(code) & 0xFFu);
}

void GetPointerState(double* x, double* y, double* down, double* button2) {
    CmdGetPointerState(x, y, down, button2);
    if (!gHeld.touchTaken) {
        gHeld.touch = *down != 0.0;
        gHeld.touchTaken = true;
    }
    if (*down == 0.0) gHeld.touch = false;
    if (gHeld.touch) *down = 0.0;
}
