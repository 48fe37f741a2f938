// What the PC shows of the emulated handheld: each frame latched by a flip
// goes to a window (SDL 1.2, scaled) or, headless, optionally to PNG files.
// The choice comes from the environment (see docs/pc-platform.md), since the
// command line belongs to the game.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc/frame_capture.h"

namespace platform::pc {

enum class DisplayKind : uint8_t { Headless, Window };
enum class ClockKind : uint8_t { Virtual, Real };

struct FrontendSettings {
    DisplayKind display = DisplayKind::Headless;
    ClockKind clock = ClockKind::Virtual;
    uint32_t scale = 2;        // window pixels per screen pixel, 1..8
    std::string captureDir;    // headless: where frames go; empty: none
    uint32_t captureEvery = 1; // capture every Nth frame shown
    bool clockChosen = false;  // PRESS_CLOCK set: kept even when the window falls back
    CaptureFormat captureFormat = CaptureFormat::Png;
};

// PRESS_DISPLAY (window|headless; without it, a window when DISPLAY is set),
// PRESS_SCALE, PRESS_CAPTURE_DIR, PRESS_CAPTURE_EVERY, PRESS_CAPTURE_FORMAT
// (png|raw), PRESS_CLOCK (virtual|real; real with a window, virtual
// headless unless set). Values that cannot be used are reported and ignored
// (platform/environment.h).
FrontendSettings FrontendSettingsFromEnvironment();

// Opens the frontend the settings ask for, closing the one open before and
// dropping a request to end. A window that cannot be opened falls back to
// headless with a message on standard error saying why, and then to virtual
// time unless the clock was chosen. Returns the display in use. The clock
// is applied too. From here on SIGINT and SIGTERM are a request to end, as
// closing the window is.
DisplayKind ConfigureFrontend(const FrontendSettings& settings);

// A frame (320x240 RGB565) has been shown; frames count from 1.
void PresentFrame(const uint16_t* pixels, uint64_t frameNumber);

// Hands pending window events to the window event sink (see
// window_events.h); called at each flip and whenever input is polled.
// Closing the window, or another client destroying it, records a request to
// end, which platform::PumpEvents (platform/events.h) reports. Does nothing
// headless.
void PumpWindowEvents();

// The window's X11 id, 0 when no window is open (for screenshots).
unsigned long WindowSystemId();

}  // namespace platform::pc
