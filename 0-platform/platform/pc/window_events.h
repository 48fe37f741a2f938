// Keyboard and mouse events of the PC window, handed by the window frontend
// to the input emulation, which turns them into button words and touch
// samples. Mouse positions arrive already in screen pixels (320x240), so the
// input side knows nothing of the window's scale.
#pragma once

#include <cstdint>

namespace platform::pc {

struct WindowInputEvent {
    enum class Kind : uint8_t { KeyDown, KeyUp, MouseDown, MouseUp, MouseMove };
    Kind kind;
    int32_t key;  // SDL 1.2 key symbol (SDLKey) for key events
    int32_t x;    // screen pixels, for mouse events
    int32_t y;
};

using WindowEventSink = void (*)(const WindowInputEvent& event);

// Installed by the input emulation; the window frontend calls it for every
// keyboard and mouse event it pumps. Null: events are dropped.
void SetWindowEventSink(WindowEventSink sink);

}  // namespace platform::pc
