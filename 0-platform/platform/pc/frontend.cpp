#include "platform/pc/frontend.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/events.h"
#include "platform/pc/emulated_keys.h"
#include "platform/pc/window.h"

namespace platform::pc {
namespace {

struct Frontend {
    FrontendSettings settings;
    std::unique_ptr<SdlWindow> window;
    bool captureFailed = false;
    bool quitRequested = false;  // the window was closed
};

Frontend& State() {
    static Frontend* frontend = new Frontend;  // outlives exit-time destructors
    return *frontend;
}

// Set by SIGINT and SIGTERM. The handler only notes the request: the engine
// ends the program between frames, so program end runs and a frame being
// captured is finished first.
volatile std::sig_atomic_t gSignalled = 0;

// A second signal, when the first has not ended the program (nothing reads
// the request: a test, a hang), ends it the default way.
void NoteSignal(int signal) {
    if (gSignalled != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    gSignalled = 1;
}

// After the window has opened: SDL installs handlers of its own then.
void EndOnSignals() {
    gSignalled = 0;
    struct sigaction action{};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Capture(Frontend& f, const uint16_t* pixels, uint64_t frameNumber) {
    if (f.settings.captureDir.empty() || f.captureFailed || frameNumber % f.settings.captureEvery != 0) return;
    std::string why;
    if (!CaptureFrame(f.settings.captureDir, f.settings.captureFormat, pixels, frameNumber, why)) {
        std::fprintf(stderr, "capture: %s; capturing stops\n", why.c_str());
        f.captureFailed = true;
    }
}

}  // namespace

FrontendSettings FrontendSettingsFromEnvironment() {
    FrontendSettings s;
    const bool haveDisplay = EnvironmentSetting("DISPLAY") != nullptr;
    const std::optional<uint32_t> display = ChoiceSetting("PRESS_DISPLAY", {"window", "headless"});
    // A window asked for is tried even without DISPLAY, so that its failure
    // is reported rather than passed over.
    s.display = display == 0u || (haveDisplay && !display) ? DisplayKind::Window : DisplayKind::Headless;
    s.scale = NumberSetting("PRESS_SCALE", 1, 8).value_or(2);
    // Taken from where the program was started: the engine changes to its
    // own folder before the first frame is shown.
    if (const char* dir = EnvironmentSetting("PRESS_CAPTURE_DIR"); dir != nullptr && *dir != '\0') {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(dir, error);
        s.captureDir = error ? dir : absolute.string();
    }
    s.captureEvery = NumberSetting("PRESS_CAPTURE_EVERY", 1, 1000000).value_or(1);
    if (ChoiceSetting("PRESS_CAPTURE_FORMAT", {"png", "raw"}) == 1u) s.captureFormat = CaptureFormat::Raw;
    s.clock = s.display == DisplayKind::Window ? ClockKind::Real : ClockKind::Virtual;
    if (const std::optional<uint32_t> clock = ChoiceSetting("PRESS_CLOCK", {"real", "virtual"})) {
        s.clock = *clock == 0 ? ClockKind::Real : ClockKind::Virtual;
        s.clockChosen = true;
    }
    return s;
}

DisplayKind ConfigureFrontend(const FrontendSettings& settings) {
    Frontend& f = State();
    f.window.reset();
    f.settings = settings;
    f.captureFailed = false;
    f.quitRequested = false;
    if (settings.display == DisplayKind::Window) f.window = SdlWindow::Open(settings.scale);
    // A window that fell back to headless runs on the headless clock too,
    // unless the clock was chosen explicitly.
    ClockKind clock = settings.clock;
    if (!f.window && !settings.clockChosen) clock = ClockKind::Virtual;
    if (clock == ClockKind::Virtual) {
        if (!IsVirtualClock()) UseVirtualClock();
    } else {
        UseRealClock();
    }
    EndOnSignals();
    return f.window ? DisplayKind::Window : DisplayKind::Headless;
}

void PresentFrame(const uint16_t* pixels, uint64_t frameNumber) {
    Frontend& f = State();
    if (f.window) {
        f.window->Show(pixels);
        PumpWindowEvents();
    } else {
        Capture(f, pixels, frameNumber);
    }
}

void PumpWindowEvents() {
    Frontend& f = State();
    // Called from inside register writes and device reads: closing the
    // window only asks for the end, which the engine makes between frames.
    if (f.window && !f.window->Pump()) f.quitRequested = true;
}

unsigned long WindowSystemId() {
    Frontend& f = State();
    return f.window ? f.window->SystemId() : 0;
}

}  // namespace platform::pc

namespace platform {

bool PumpEvents() {
    pc::PumpWindowEvents();
    // The engine calls this between its passes of reads of the controls.
    pc::EndKeyReadPass();
    return !pc::State().quitRequested && pc::gSignalled == 0;
}

}  // namespace platform
