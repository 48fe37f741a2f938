// The key table serves the script's button names too (input_script.h).
#include "platform/pc/emulated_keys.h"

#include <SDL_keysym.h>

#include <cstddef>
#include <string>

#include "platform/input_hw.h"
#include "platform/pc/input_script.h"
#include "platform/pc/module_state.h"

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

// A set of keys: a bit per binding with a key, then the four arrows.
using KeySet = uint32_t;
constexpr KeySet kArrowUp = KeySet{1} << kBindingCount, kArrowDown = kArrowUp << 1, kArrowLeft = kArrowUp << 2,
                 kArrowRight = kArrowUp << 3;
static_assert(kBindingCount + 4 <= 32, "every key has a bit of the set");

struct Keyboard {
    KeySet held = 0;
    // Presses in the pass of reads under way, and in the pass before.
    KeySet pressedThisPass = 0;
    KeySet pressedLastPass = 0;
};
Keyboard gKeyboard;

KeySet KeyBits(int32_t key) {
    switch (key) {
        case SDLK_UP: return kArrowUp;
        case SDLK_DOWN: return kArrowDown;
        case SDLK_LEFT: return kArrowLeft;
        case SDLK_RIGHT: return kArrowRight;
        default: break;
    }
    KeySet bits = 0;
    for (size_t i = 0; i < kBindingCount; ++i) {
        if (kBindings[i].key != 0 && kBindings[i].key == key) bits |= KeySet{1} << i;
    }
    return bits;
}

uint32_t WordOf(KeySet keys) {
    uint32_t word = 0;
    for (size_t i = 0; i < kBindingCount; ++i) {
        if ((keys >> i & 1u) != 0) word |= kBindings[i].mask;
    }
    const int32_t h = ((keys & kArrowRight) != 0 ? 1 : 0) - ((keys & kArrowLeft) != 0 ? 1 : 0);
    const int32_t v = ((keys & kArrowDown) != 0 ? 1 : 0) - ((keys & kArrowUp) != 0 ? 1 : 0);
    return word | kStickBits[v + 1][h + 1];
}

}  // namespace

uint32_t ButtonMaskByName(const std::string& name) {
    for (const ButtonBinding& b : kBindings) {
        if (name == b.name) return b.mask;
    }
    return 0;
}

void SetEmulatedKey(int32_t key, bool down) {
    const KeySet bits = KeyBits(key);
    if (down) {
        gKeyboard.held |= bits;
        gKeyboard.pressedThisPass |= bits;
    } else {
        gKeyboard.held &= ~bits;
    }
}

uint32_t KeyboardWord() { return WordOf(gKeyboard.held); }

uint32_t KeyboardWordAsRead() {
    return WordOf(gKeyboard.held | gKeyboard.pressedThisPass | gKeyboard.pressedLastPass);
}

void EndKeyReadPass() {
    gKeyboard.pressedLastPass = gKeyboard.pressedThisPass;
    gKeyboard.pressedThisPass = 0;
}

void ReleaseEmulatedKeys() { gKeyboard = Keyboard{}; }

void ResetEmulatedKeysState() { ReleaseEmulatedKeys(); }

}  // namespace platform::pc
