// The input seam on a PC: the emulated state of input_emulation.h, fed by
// the window and by input scripts, read through the seam of input_hw.h.
#include "platform/pc/input_emulation.h"

#include <SDL_keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/pc/frontend.h"
#include "platform/touch_calibration.h"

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
    bool keyHeld[kBindingCount] = {};
    bool arrowUp = false, arrowDown = false, arrowLeft = false, arrowRight = false;
    bool mouseDown = false;
    bool touchDown = false;
    int32_t touchX = 0;
    int32_t touchY = 0;
    std::deque<QueuedRead> queued;
    uint32_t touchReads = 0;
    std::vector<InputScriptEvent> script;
    size_t nextScriptEvent = 0;
    // The calibration in the text served last, which the device reading it
    // arrives at too: samples are made through its inverse.
    TouchCalibration calibration = kDefaultTouchCalibration;
};
Emulation gEmu;

uint32_t KeyboardWord() {
    uint32_t word = 0;
    for (size_t i = 0; i < kBindingCount; ++i) {
        if (gEmu.keyHeld[i]) word |= kBindings[i].mask;
    }
    const int32_t h = (gEmu.arrowRight ? 1 : 0) - (gEmu.arrowLeft ? 1 : 0);
    const int32_t v = (gEmu.arrowDown ? 1 : 0) - (gEmu.arrowUp ? 1 : 0);
    return word | kStickBits[v + 1][h + 1];
}

void SetKey(int32_t key, bool down) {
    switch (key) {
        case SDLK_UP: gEmu.arrowUp = down; return;
        case SDLK_DOWN: gEmu.arrowDown = down; return;
        case SDLK_LEFT: gEmu.arrowLeft = down; return;
        case SDLK_RIGHT: gEmu.arrowRight = down; return;
        default: break;
    }
    for (size_t i = 0; i < kBindingCount; ++i) {
        if (kBindings[i].key != 0 && kBindings[i].key == key) gEmu.keyHeld[i] = down;
    }
}

void ApplyScriptEvent(const InputScriptEvent& e) {
    switch (e.kind) {
        case InputScriptEvent::Kind::Buttons: gEmu.directWord = e.mask; break;
        case InputScriptEvent::Kind::Press: gEmu.directWord |= e.mask; break;
        case InputScriptEvent::Kind::Release: gEmu.directWord &= ~e.mask; break;
        case InputScriptEvent::Kind::Touch: SetEmulatedTouch(true, e.x, e.y); break;
        case InputScriptEvent::Kind::Lift: gEmu.touchDown = false; break;
    }
}

// While the buttons are read and no scripted event lies ahead, input can
// only come from outside: sleeps on virtual time then take real time too.
void PaceIdleWaits() {
    SetVirtualSleepsTakeRealTime(gEmu.gpioOpen && gEmu.nextScriptEvent >= gEmu.script.size());
}

// Applies every script event that is due.
void AdvanceScript() {
    if (gEmu.nextScriptEvent >= gEmu.script.size()) return;
    const uint32_t now = TicksMs();
    while (gEmu.nextScriptEvent < gEmu.script.size() && gEmu.script[gEmu.nextScriptEvent].timeMs <= now) {
        ApplyScriptEvent(gEmu.script[gEmu.nextScriptEvent++]);
    }
    PaceIdleWaits();
}

// Brings the state up to date before a device read: pending window events,
// then the script events that are due.
void Refresh() {
    PumpWindowEvents();
    AdvanceScript();
}

enum class SettingFile { Read, Unreadable, Longer };

// Up to limit bytes of a file named by a setting; Longer when more follow.
// Only a regular file will do: a FIFO would hang start-up waiting for a
// writer, a device such as /dev/zero never ends, and a directory holds no
// text. The file is opened without waiting, so nothing here can block.
SettingFile ReadSettingFile(const char* path, size_t limit, std::string& text) {
    struct stat info{};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return SettingFile::Unreadable;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return SettingFile::Unreadable;
    SettingFile result = SettingFile::Read;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) result = SettingFile::Unreadable;  // replaced meanwhile
    text.clear();
    char buffer[4096];
    while (result == SettingFile::Read && text.size() <= limit) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) result = SettingFile::Unreadable;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    if (result == SettingFile::Read && text.size() > limit) {
        text.resize(limit);
        result = SettingFile::Longer;
    }
    return result;
}

void LoadScriptFromEnvironment() {
    const char* path = EnvironmentSetting(kInputScriptVariable);
    if (path == nullptr) return;
    std::string text;
    switch (ReadSettingFile(path, kInputScriptMaxBytes, text)) {
        case SettingFile::Read: SetInputScript(ParseInputScript(text)); break;
        case SettingFile::Unreadable:
            ReportIgnoredSetting(kInputScriptVariable, path, "a readable input script");
            break;
        case SettingFile::Longer: {
            const std::string expected =
                "an input script of at most " + std::to_string(kInputScriptMaxBytes >> 20) + " MiB";
            ReportIgnoredSetting(kInputScriptVariable, path, expected.c_str());
            break;
        }
    }
}

}  // namespace

uint32_t ButtonMaskByName(const std::string& name) {
    for (const ButtonBinding& b : kBindings) {
        if (name == b.name) return b.mask;
    }
    return 0;
}

void SetInputScript(std::vector<InputScriptEvent> events) {
    gEmu.script = std::move(events);
    gEmu.nextScriptEvent = 0;
    PaceIdleWaits();
}

void HandleWindowEvent(const WindowInputEvent& event) {
    switch (event.kind) {
        case WindowInputEvent::Kind::KeyDown: SetKey(event.key, true); break;
        case WindowInputEvent::Kind::KeyUp: SetKey(event.key, false); break;
        case WindowInputEvent::Kind::MouseDown:
            gEmu.mouseDown = true;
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
    PaceIdleWaits();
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
    pc::LoadScriptFromEnvironment();
    pc::PaceIdleWaits();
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
        pc::PaceIdleWaits();
    }
    if (fd == pc::kTouchHandle) gEmu.touchOpen = false;
}

int32_t ReadGpioWord(int32_t fd, uint32_t* word) {
    if (fd != pc::kGpioHandle || !gEmu.gpioOpen) return -1;
    pc::Refresh();
    *word = pc::EmulatedButtons();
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
    if (gEmu.touchDown) {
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
    std::memcpy(text, read.data(), read.size());
    gEmu.calibration = kDefaultTouchCalibration;
    ParseTouchCalibration(text, static_cast<uint32_t>(read.size()), gEmu.calibration);
    return static_cast<int32_t>(read.size());
}

}  // namespace platform
