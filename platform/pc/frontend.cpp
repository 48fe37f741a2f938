/*
 * Turns environment variables into frontend settings, then applies them by opening an SDL window
 * or staying headless and picking the real or virtual clock. All state lives in one heap-allocated
 * Frontend that is never freed. ConfigureFrontend must run before frames are presented. A shown
 * frame goes to the window when one is open, and otherwise may be saved as a PNG capture.
 */
#include "platform/pc/frontend.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/pc/png_capture.h"
#include "platform/pc/window.h"
#include "runtime/program_end.h"

namespace platform::pc {
namespace {

// captureFailed latches after one failed PNG write, and only ConfigureFrontend clears it.
struct Frontend {
    FrontendSettings settings;
    std::unique_ptr<SdlWindow> window;
    bool captureFailed = false;
};

Frontend& State() {
    static Frontend* frontend = new Frontend;  // outlives exit-time destructors
    return *frontend;
}


// A whole number in [lo, hi] from the environment, else the fallback.
uint32_t NumberFromEnvironment(const char* name, uint32_t fallback, uint32_t lo, uint32_t hi) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    // errno is cleared first, so an out-of-range value from strtoul shows up as ERANGE.
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 10);
    // Trailing text or an out-of-range value falls back. For example, "12x" stops end at 'x', and
    // "0" with lo 1 is below range.
    if (errno != 0 || *end != '\0' || value < lo || value > hi) {
        std::printf("%s=%s ignored: expected a number from %u to %u\n", name, text, lo, hi);
        return fallback;
    }
    return static_cast<uint32_t>(value);
}

bool EnvironmentIs(const char* name, const char* value) {
    const char* text = std::getenv(name);
    // The match is exact; an unset variable never matches.
    return text != nullptr && std::strcmp(text, value) == 0;
}

void Capture(Frontend& f, const uint16_t* pixels, uint64_t frameNumber) {
    // With captureEvery 3, only frames 0, 3, 6 and so on are written.
    if (f.settings.captureDir.empty() || f.captureFailed || frameNumber % f.settings.captureEvery != 0) return;
    // The mkdir result is ignored; a real failure shows up when the PNG write fails.
    mkdir(f.settings.captureDir.c_str(), 0777);  // an existing folder is fine
    char path[4096];
    // Frame 42 becomes frame-000042.png; an over-long path is truncated by snprintf.
    std::snprintf(path, sizeof path, "%s/frame-%06llu.png", f.settings.captureDir.c_str(),
                  static_cast<unsigned long long>(frameNumber));
    if (!WriteRgb565Png(path, pixels, kFrameWidth, kFrameHeight)) {
        std::printf("capture: cannot write %s; capturing stops\n", path);
        f.captureFailed = true;
    }
}

}  // namespace

FrontendSettings FrontendSettingsFromEnvironment() {
    FrontendSettings s;
    const char* display = std::getenv("DISPLAY");
    bool haveDisplay = display != nullptr && *display != '\0';
    // A window needs a non-empty DISPLAY and no PRESS_DISPLAY=headless.
    s.display = haveDisplay && !EnvironmentIs("PRESS_DISPLAY", "headless") ? DisplayKind::Window
                                                                          : DisplayKind::Headless;
    s.scale = NumberFromEnvironment("PRESS_SCALE", 2, 1, 8);
    if (const char* dir = std::getenv("PRESS_CAPTURE_DIR")) s.captureDir = dir;
    s.captureEvery = NumberFromEnvironment("PRESS_CAPTURE_EVERY", 1, 1, 1000000);
    // The clock defaults from the display kind. PRESS_CLOCK changes it only for "real" or
    // "virtual".
    s.clock = s.display == DisplayKind::Window ? ClockKind::Real : ClockKind::Virtual;
    if (EnvironmentIs("PRESS_CLOCK", "real")) s.clock = ClockKind::Real;
    if (EnvironmentIs("PRESS_CLOCK", "virtual")) s.clock = ClockKind::Virtual;
    return s;
}

DisplayKind ConfigureFrontend(const FrontendSettings& settings) {
    Frontend& f = State();
    // Any earlier window is closed before a new one is opened.
    f.window.reset();
    f.settings = settings;
    f.captureFailed = false;
    if (settings.display == DisplayKind::Window) f.window = SdlWindow::Open(settings.scale);
    if (settings.clock == ClockKind::Virtual) {
        if (!IsVirtualClock()) UseVirtualClock();
    } else {
        UseRealClock();
    }
    // This reports the outcome rather than the request: if SdlWindow::Open yields null, the result
    // is Headless and frames go to capture.
    return f.window ? DisplayKind::Window : DisplayKind::Headless;
}

void PresentFrame(const uint16_t* pixels, uint64_t frameNumber) {
    Frontend& f = State();
    if (f.window) {
        f.window->Show(pixels);
        // Events are pumped after each shown frame, so a window close is noticed promptly.
        PumpWindowEvents();
    } else {
        Capture(f, pixels, frameNumber);
    }
}

void PumpWindowEvents() {
    Frontend& f = State();
    // Closing the window is the end of the program, through its one exit path.
    if (f.window && !f.window->Pump()) EndProgram();
}

unsigned long WindowSystemId() {
    Frontend& f = State();
    return f.window ? f.window->SystemId() : 0;
}

}  // namespace platform::pc
