// The key table serves the script's button names too (input_script.h).
#include "platform/pc/emulated_keys.h"

#include <SDL_keysym.h>

#include <cstddef>
#include <string>

#include "platform/input_hw.h"
#include "platform/pc/input_script.h"

namespace platform::pc {
namespace {

using namespace platform::gpio;

// One row per key and script name. Escape (script name "exit") presses both
// volume buttons, the exit combination.
struct ButtonBinding {
    const char* name;
    uint32_t mask;
    int32_t key;  // SDLKey; 0: script only
};
constexpr ButtonBinding kBindings[] = {
    {"start", kStart, SDLK_RETURN},    {"select", kSelect, SDLK_TAB},      {"l", kL, SDLK_LSHIFT},
    {"r", kR, SDLK_RSHIFT},            {"a", kA, SDLK_a},                  {"b", kB, SDLK_d},
    {"x", kX, SDLK_s},                 {"y", kY, SDLK_w},                  {"volup", kVolUp, SDLK_PAGEUP},
    {"voldown", kVolDown, SDLK_PAGEDOWN}, {"push", kPush, SDLK_SPACE},    {"exit", kExitCombo, SDLK_ESCAPE},
    {"up", kUp, 0},                    {"upleft", kUpLeft, 0},             {"left", kLeft, 0},
    {"downleft", kDownLeft, 0},        {"down", kDown, 0},                 {"downright", kDownRight, 0},
    {"right", kRight, 0},              {"upright", kUpRight, 0},
};
constexpr size_t kBindingCount = sizeof kBindings / sizeof kBindings[0];

// Stick bit for the arrows held, indexed [vertical + 1][horizontal + 1].
constexpr uint32_t kStickBits[3][3] = {
    {kUpLeft, kUp, kUpRight},
    {kLeft, 0, kRight},
    {kDownLeft, kDown, kDownRight},
};

struct HeldKeys {
    bool binding[kBindingCount] = {};
    bool up = false, down = false, left = false, right = false;
};
HeldKeys gKeys;

}  // namespace

uint32_t ButtonMaskByName(const std::string& name) {
    for (const ButtonBinding& b : kBindings) {
        if (name == b.name) return b.mask;
    }
    return 0;
}

void SetEmulatedKey(int32_t key, bool down) {
    switch (key) {
        case SDLK_UP: gKeys.up = down; return;
        case SDLK_DOWN: gKeys.down = down; return;
        case SDLK_LEFT: gKeys.left = down; return;
        case SDLK_RIGHT: gKeys.right = down; return;
        default: break;
    }
    for (size_t i = 0; i < kBindingCount; ++i) {
        if (kBindings[i].key != 0 && kBindings[i].key == key) gKeys.binding[i] = down;
    }
}

uint32_t KeyboardWord() {
    uint32_t word = 0;
    for (size_t i = 0; i < kBindingCount; ++i) {
        if (gKeys.binding[i]) word |= kBindings[i].mask;
    }
    const int32_t h = (gKeys.right ? 1 : 0) - (gKeys.left ? 1 : 0);
    const int32_t v = (gKeys.down ? 1 : 0) - (gKeys.up ? 1 : 0);
    return word | kStickBits[v + 1][h + 1];
}

void ReleaseEmulatedKeys() { gKeys = HeldKeys{}; }

}  // namespace platform::pc
