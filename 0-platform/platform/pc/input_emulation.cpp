// The input seam on a PC: the emulated state of input_emulation.h, fed by
// the window (emulated_keys.h) and by input scripts (script_replay.h), read
// through the seam of input_hw.h.
#include "platform/pc/input_emulation.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "platform/environment.h"
#include "platform/pc/emulated_keys.h"
#include "platform/pc/frontend.h"
#include "platform/pc/script_replay.h"
#include "platform/pc/setting_file.h"
#include "platform/touch_calibration.h"

namespace platform::pc {
namespace {

constexpr int32_t kGpioHandle = 1;
constexpr int32_t kTouchHandle = 2;

struct QueuedRead {
    int32_t result;
    TouchSample sample;
};

struct Emulation {
    bool gpioPresent = true;
    bool touchPresent = true;
    bool gpioOpen = false;
    bool touchOpen = false;
    uint32_t directWord = 0;  // script and tests
    bool mouseDown = false;
    // A mouse press no read of the touchscreen has served yet: it reads as
    // touched at the next read even when the button is up again by then (a
    // tap), at the finger's last place. The device reads the touchscreen
    // once in a while and answers with that read in between, so one read
    // is enough for the engine to see it.
    bool pressUnread = false;
    bool touchDown = false;
    int32_t touchX = 0;
    int32_t touchY = 0;
    std::deque<QueuedRead> queued;
    uint32_t touchReads = 0;
    // The calibration in the text served last, which the device reading it
    // arrives at too: samples are made through its inverse.
    TouchCalibration calibration = kDefaultTouchCalibration;
};
Emulation gEmu;

void ApplyScriptEvent(const InputScriptEvent& e) {
    switch (e.kind) {
        case InputScriptEvent::Kind::Buttons: gEmu.directWord = e.mask; break;
        case InputScriptEvent::Kind::Press: gEmu.directWord |= e.mask; break;
        case InputScriptEvent::Kind::Release: gEmu.directWord &= ~e.mask; break;
        case InputScriptEvent::Kind::Touch: SetEmulatedTouch(true, e.x, e.y); break;
        case InputScriptEvent::Kind::Lift: gEmu.touchDown = false; break;
    }
}

// Brings the state up to date before a device read: pending window events,
// then the script events that are due.
void Refresh() {
    PumpWindowEvents();
    ApplyDueScriptEvents(ApplyScriptEvent);
}

// Whether text is what a calibration file must hold: seven integers, and a
// non-zero divisor (the seventh). They are cut at spaces, as the device's
// reader cuts them, so that what passes here is what it reads; a line end
// may follow a number.
bool IsCalibration(const std::string& text) {
    const std::string all(text.c_str());  // it ends at a NUL, as its reader's C string does
    int32_t count = 0;
    bool divisorIsZero = true;
    size_t pos = 0;
    while ((pos = all.find_first_not_of(' ', pos)) != std::string::npos) {
        const size_t next = std::min(all.find(' ', pos), all.size());
        std::string token = all.substr(pos, next - pos);
        pos = next;
        token.erase(token.find_last_not_of("\t\r\n") + 1);  // all of it when it is a line end alone
        if (token.empty()) continue;
        const size_t digits = token[0] == '-' || token[0] == '+' ? 1 : 0;
        if (digits == token.size() || token.find_first_not_of("0123456789", digits) != std::string::npos) return false;
        if (++count == kTouchCalibrationCount) divisorIsZero = token.find_first_not_of('0', digits) == std::string::npos;
    }
    return count == kTouchCalibrationCount && !divisorIsZero;
}

}  // namespace

void SetInputScript(std::vector<InputScriptEvent> events) { ReplaceInputScript(std::move(events)); }

void HandleWindowEvent(const WindowInputEvent& event) {
    switch (event.kind) {
        case WindowInputEvent::Kind::KeyDown: SetEmulatedKey(event.key, true); break;
        case WindowInputEvent::Kind::KeyUp: SetEmulatedKey(event.key, false); break;
        case WindowInputEvent::Kind::MouseDown:
            gEmu.mouseDown = true;
            gEmu.pressUnread = true;
            SetEmulatedTouch(true, event.x, event.y);
            break;
        case WindowInputEvent::Kind::MouseMove:
            if (gEmu.mouseDown) SetEmulatedTouch(true, event.x, event.y);
            break;
        case WindowInputEvent::Kind::MouseUp:
            gEmu.mouseDown = false;
            gEmu.touchDown = false;
            break;
    }
}

void ResetInputEmulationState() {
    gEmu = Emulation{};
    ReleaseEmulatedKeys();
    ResetInputScript();
}

void SetDevicesPresent(bool gpio, bool touchscreen) {
    gEmu.gpioPresent = gpio;
    gEmu.touchPresent = touchscreen;
}

void SetEmulatedButtons(uint32_t word) { gEmu.directWord = word; }

void SetEmulatedTouch(bool down, int32_t x, int32_t y) {
    gEmu.touchDown = down;
    gEmu.touchX = x;
    gEmu.touchY = y;
}

uint32_t EmulatedButtons() { return gEmu.directWord | KeyboardWord(); }

void QueueTouchSample(const TouchSample& sample) { gEmu.queued.push_back({static_cast<int32_t>(sizeof sample), sample}); }

void QueueTouchReadFailure() { gEmu.queued.push_back({0, TouchSample{}}); }

uint32_t TouchReadCount() { return gEmu.touchReads; }

}  // namespace platform::pc

// --- The seam ---------------------------------------------------------------

namespace platform {

using pc::gEmu;

int32_t OpenGpioDevice() {
    if (!gEmu.gpioPresent) return -1;
    gEmu.gpioOpen = true;
    pc::SetWindowEventSink(&pc::HandleWindowEvent);
    pc::LoadInputScriptFromEnvironment();
    pc::PaceIdleWaits(true);
    return pc::kGpioHandle;
}

int32_t OpenTouchDevice() {
    if (!gEmu.touchPresent) return -1;
    gEmu.touchOpen = true;
    return pc::kTouchHandle;
}

void CloseInputDevice(int32_t fd) {
    if (fd == pc::kGpioHandle) {
        gEmu.gpioOpen = false;
        pc::SetWindowEventSink(nullptr);
        pc::PaceIdleWaits(false);
    }
    if (fd == pc::kTouchHandle) gEmu.touchOpen = false;
}

int32_t ReadGpioWord(int32_t fd, uint32_t* word) {
    if (fd != pc::kGpioHandle || !gEmu.gpioOpen) return -1;
    pc::Refresh();
    *word = gEmu.directWord | pc::KeyboardWordAsRead();
    return sizeof *word;
}

int32_t ReadTouchSample(int32_t fd, TouchSample* sample) {
    if (fd != pc::kTouchHandle || !gEmu.touchOpen) return -1;
    pc::Refresh();
    ++gEmu.touchReads;
    if (!gEmu.queued.empty()) {
        const pc::QueuedRead read = gEmu.queued.front();
        gEmu.queued.pop_front();
        if (read.result > 0) *sample = read.sample;
        return read.result;
    }
    *sample = TouchSample{};
    const bool touched = gEmu.touchDown || gEmu.pressUnread;
    gEmu.pressUnread = false;
    if (touched) {
        sample->pressure = pc::kEmulatedPressure;
        sample->rawX = UncalibrateTouch(gEmu.calibration, TouchAxis::X, gEmu.touchX);
        sample->rawY = UncalibrateTouch(gEmu.calibration, TouchAxis::Y, gEmu.touchY);
    }
    return sizeof *sample;
}

int32_t ReadCalibrationText(char* text, uint32_t capacity) {
    const char* path = EnvironmentSetting(pc::kCalibrationVariable);
    if (path == nullptr) return -1;
    // As on the handheld, only the first capacity bytes are read.
    std::string read;
    if (pc::ReadSettingFile(path, capacity, read) == pc::SettingFile::Unreadable) {
        ReportIgnoredSetting(pc::kCalibrationVariable, path, "a readable calibration file");
        return -1;
    }
    // Junk would leave touches that never register or all land on one
    // line; the built-in calibration serves instead.
    if (!pc::IsCalibration(read)) {
        ReportIgnoredSetting(pc::kCalibrationVariable, path, "seven integers with a non-zero divisor");
        return -1;
    }
    std::memcpy(text, read.data(), read.size());
    gEmu.calibration = kDefaultTouchCalibration;
    ParseTouchCalibration(text, static_cast<uint32_t>(read.size()), gEmu.calibration);
    return static_cast<int32_t>(read.size());
}

}  // namespace platform
