/*
 * Talks to the GPIO buttons and the touchscreen. Open opens both devices and reads the touch
 * calibration. PollButtons fetches the button word, DecodeButtonWord turns it into the joystick
 * record, and KeyTableDown maps key codes onto that record. ReadTouch reads the touchscreen at
 * most once per kTouchPollMs: it averages pressed samples through the calibration and caches the
 * resulting event, and reads in between return the cache. Module state (last poll time, cached
 * event, last character) lives in gModule and is cleared by ResetInputModuleState.
 */
#include "device/input_device.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "device/module_state.h"
#include "platform/clock.h"

InputDevice* gInputDevice = nullptr;
TouchCalibration gTouchCalibration = kDefaultTouchCalibration;
// Set at start, so the exit combination is active until a command clears it.
uint8_t gExitComboEnabled = 1;

namespace {

struct InputModuleState {
    std::optional<uint32_t> lastPollMs;  // none before the first poll
    TouchEvent cachedEvent{};
    // The character ReadKeyChar last saw, so a held key is reported only once.
    uint8_t lastChar = 0;
};
InputModuleState gModule;

// GPIO bit of each of buttons 0 to 10.
constexpr uint8_t kButtonBits[11] = {12, 13, 14, 15, 18, 8, 9, 17, 16, 10, 11};

// Never has to be the zero value: entries of the code index that no rule fills are
// value-initialised and so test as never down.
enum class KeyTest : uint8_t { Never, Button, BothVolume, Up, Down, Left, Right };
struct KeyRule {
    uint8_t code;
    KeyTest test;
    uint8_t button;  // for KeyTest::Button
};
// Some buttons serve several codes; for example, button 0 serves both 30 and 44. ReadKeyChar scans
// codes upward, so when it is pressed the lower code is tried first.
constexpr KeyRule kKeyTable[] = {
    {1, KeyTest::BothVolume, 0},  // Escape
    {15, KeyTest::Button, 6},     // Tab
    {17, KeyTest::Button, 3},     // W
    {28, KeyTest::Button, 5},     // Enter
    {29, KeyTest::Button, 2},     // left Control
    {30, KeyTest::Button, 0},     // A
    {31, KeyTest::Button, 2},     // S
    {32, KeyTest::Button, 1},     // D
    {42, KeyTest::Button, 9},     // left Shift
    {44, KeyTest::Button, 0},     // Z
    {45, KeyTest::Button, 1},     // X
    {54, KeyTest::Button, 10},    // right Shift
    {57, KeyTest::Button, 4},     // Space
    {58, KeyTest::Button, 3},     // Caps Lock
    {200, KeyTest::Up, 0},
    {201, KeyTest::Button, 8},  // Page Up
    {203, KeyTest::Left, 0},
    {205, KeyTest::Right, 0},
    {208, KeyTest::Down, 0},
    {209, KeyTest::Button, 7},  // Page Down
};

// The table indexed by code, since key scans test every code in turn.
constexpr std::array<KeyRule, 256> IndexKeyTable() {
    std::array<KeyRule, 256> index{};
    // Each rule lands at its own code, and a later rule with the same code would replace an
    // earlier one.
    for (const KeyRule& rule : kKeyTable) index[rule.code] = rule;
    return index;
}
constexpr std::array<KeyRule, 256> kKeyIndex = IndexKeyTable();

int32_t AnyBit(uint32_t word, uint32_t mask) { return (word & mask) != 0 ? 1 : 0; }

}  // namespace

void ResetInputModuleState() { gModule = InputModuleState{}; }

void ResetInputDeviceState() {
    gInputDevice = nullptr;
    gTouchCalibration = kDefaultTouchCalibration;
    gExitComboEnabled = 1;
    ResetInputModuleState();
}

// The pointer starts at 100, 100. A handle of -1 marks a device that is not open.
InputDevice::InputDevice()
    : pointerX(100),
      pointerY(100),
      buttonWord(0),
      gpioFd(-1),
      touchFd(-1),
      inputFlag(0),
      joystickCount(0),
      polledFlag(1),
      lastTouchX(0),
      lastTouchY(0),
      lastTouchZ(0) {}

// The joystick count is 1 even when GPIO fails. The calibration is parsed only when the touch
// device opened and its text was read; otherwise the defaults stay.
void InputDevice::Open() {
    joystickCount = 1;
    gpioFd = platform::OpenGpioDevice();
    touchFd = platform::OpenTouchDevice();
    if (gpioFd < 0) std::puts("GPIO device not present");
    if (touchFd < 0) {
        std::puts("wm97xx device not present\n");
    } else {
        char text[200];
        const int32_t got = platform::ReadCalibrationText(text, sizeof text);
        if (got >= 0) ParseTouchCalibration(text, static_cast<uint32_t>(got), gTouchCalibration);
    }
    buttonWord = 0;
}

void InputDevice::Close() {
    inputFlag = 1;
    platform::CloseInputDevice(gpioFd);
    platform::CloseInputDevice(touchFd);
    gpioFd = -1;
    touchFd = -1;
}

// The word is cleared first, so a read that does not deliver 4 bytes leaves every button up.
void InputDevice::PollButtons() {
    buttonWord = 0;
    if (platform::ReadGpioWord(gpioFd, &buttonWord) != 4) std::puts("GPIO READ ERROR");
}

// For example, if kUpRight and kUp are set, x = 1 and y = -1. Both are non-zero, and kUp is set,
// so x drops to 0. No pure horizontal bit is set, so y stays -1: the result is straight up.
void DecodeButtonWord(uint32_t b, JoystickState* s) {
    using namespace platform::gpio;
    int32_t x = AnyBit(b, kDownRight | kRight | kUpRight) - AnyBit(b, kUpLeft | kLeft | kDownLeft);
    int32_t y = AnyBit(b, kDownLeft | kDown | kDownRight) - AnyBit(b, kUp | kUpLeft | kUpRight);
    // A pure vertical bit beside a diagonal wins the horizontal axis away,
    // then a pure horizontal bit the vertical one.
    if (x != 0 && y != 0) {
        if (AnyBit(b, kUp | kDown)) x = 0;
        if (AnyBit(b, kLeft | kRight)) y = 0;
    }
    s->x = x;
    s->y = y;
    s->rx = AnyBit(b, kR) - AnyBit(b, kL);
    s->rz = AnyBit(b, kVolDown) - AnyBit(b, kVolUp);
    // kButtonBits holds bytes, so sizeof gives its 11 entries.
    for (uint32_t i = 0; i < sizeof kButtonBits; ++i) s->buttons[i] = static_cast<uint8_t>((b >> kButtonBits[i]) & 1u);
}

// Always 1. The hats and the axes z and ry are left as the caller set them.
int32_t InputDevice::GetJoystickState(JoystickState* out) const {
    DecodeButtonWord(buttonWord, out);
    return 1;
}

// out needs room for 5 bytes.
void InputDevice::GetJoystickName(char* out, int32_t n) const {
    std::strcpy(out, (n >= 0 && n < joystickCount) ? "GP2X" : "");
}

// Codes of 256 and above are never down.
bool KeyTableDown(const JoystickState& s, uint32_t code) {
    if (code >= kKeyIndex.size()) return false;
    const KeyRule& rule = kKeyIndex[code];
    switch (rule.test) {
        case KeyTest::Never: return false;
        case KeyTest::Button: return s.buttons[rule.button] != 0;
        case KeyTest::BothVolume: return s.buttons[7] != 0 && s.buttons[8] != 0;
        case KeyTest::Up: return s.y < 0;
        case KeyTest::Down: return s.y > 0;
        case KeyTest::Left: return s.x < 0;
        case KeyTest::Right: return s.x > 0;
    }
    return false;
}

// The key code becomes the character unchanged except for the listed cases, and values below 32
// other than 8 and 10 become 0. For example, code 30 (A) gives 0.
uint8_t KeyCodeToChar(uint32_t code) {
    uint32_t ch = code;
    switch (code) {
        case 14: ch = 8; break;  // backspace
        case 28:
        case 156: ch = 10; break;  // the two Enter keys
        case 29:
        case 42:
        case 54:
        case 56:
        case 58:
        case 69:
        case 221: ch = 0; break;  // modifiers and locks type nothing
        default: break;
    }
    if (ch < 32 && ch != 8 && ch != 10) ch = 0;
    return static_cast<uint8_t>(ch);
}

int32_t InputDevice::ReadTouch(TouchEvent* event) {
    *event = gModule.cachedEvent;
    const uint32_t now = platform::TicksMs();
    // The unsigned difference stays right across the wrap of the 32-bit tick
    // count (every 49.7 days), where comparing times would stop the polls.
    if (gModule.lastPollMs && now - *gModule.lastPollMs < kTouchPollMs) return 1;
    // The poll time is set before any read, so a failed read also waits out the interval.
    gModule.lastPollMs = now;
    // The press flags and z are cleared, but dx and dy from the cached event are kept.
    event->pressed = event->button2 = event->button3 = event->z = 0;
    // Without a device the caller gets a zero event, and the cache is left as it was.
    if (touchFd < 0) {
        *event = TouchEvent{};
        return 0;
    }
    platform::TouchSample sample{};
    // A failed read returns 0 and leaves the cache unchanged.
    if (platform::ReadTouchSample(touchFd, &sample) <= 0) return 0;
    if (sample.pressure == 0) {  // a release keeps the last movement
        gModule.cachedEvent = *event;
        return 1;
    }
    // Average at most 6 pressed samples out of at most 9 reads.
    int64_t sumX = 0;
    int64_t sumY = 0;
    int64_t count = 0;
    auto add = [&](const platform::TouchSample& s) {
        sumX += CalibrateTouch(gTouchCalibration, TouchAxis::X, s.rawX);
        sumY += CalibrateTouch(gTouchCalibration, TouchAxis::Y, s.rawY);
        ++count;
    };
    add(sample);
    // A failed read or a zero-pressure sample is skipped but still uses up a read.
    for (int32_t readsLeft = 8; readsLeft > 0 && count <= 5; --readsLeft) {
        sample = platform::TouchSample{};
        if (platform::ReadTouchSample(touchFd, &sample) > 0 && sample.pressure != 0) add(sample);
    }
    // For example, sumX 605 over 6 samples: 605 << 16 is 39649280, divided by 6 gives 6608213, and
    // >> 16 gives 100.
    const int64_t x = ((sumX << 16) / count) >> 16;
    const int64_t y = ((sumY << 16) / count) >> 16;
    // A position off the screen leaves pressed at 0 and the pointer where it was.
    if (x >= 0 && x < kTouchWidth && y >= 0 && y <= kTouchMaxY) {
        event->pressed = 1;
        event->dx = static_cast<int16_t>(x - lastTouchX);
        event->dy = static_cast<int16_t>(y - lastTouchY);
        pointerX = static_cast<int32_t>(x);
        pointerY = static_cast<int32_t>(y);
        lastTouchX = static_cast<int16_t>(x);
        lastTouchY = static_cast<int16_t>(y);
        lastTouchZ = event->z;
    }
    gModule.cachedEvent = *event;
    return 1;
}

int32_t InputDevice::IsTouched() {
    polledFlag = 1;
    // Needs no initialiser because ReadTouch always writes *event first.
    TouchEvent event;
    ReadTouch(&event);
    return (event.pressed != 0 || event.button2 != 0 || event.button3 != 0) ? 1 : 0;
}

// Scans codes 0 to 254 and stops at the first down code whose character is non-zero.
uint8_t InputDevice::ReadKeyChar() {
    PollButtons();
    JoystickState state{};
    GetJoystickState(&state);
    uint8_t ch = 0;
    for (uint32_t code = 0; code < 255 && ch == 0; ++code) {
        if (KeyTableDown(state, code)) ch = KeyCodeToChar(code);
    }
    // Either shift button types capitals.
    if (ch >= 'a' && ch <= 'z' && (state.buttons[9] != 0 || state.buttons[10] != 0)) ch = static_cast<uint8_t>(ch - 32);
    // A held key gives its character once. Releasing it stores 0, so the next press counts again.
    if (ch == gModule.lastChar) return 0;
    gModule.lastChar = ch;
    return ch;
}

// Counts as a key read: a held key is seen once, and a following ReadKeyChar gets 0.
int32_t InputDevice::AnyKeyDown() { return ReadKeyChar() != 0 ? 1 : 0; }

// Accepts the effect arguments and does nothing with them.
void InputDevice::PlayEffect(int32_t, int32_t, int32_t, int32_t) {}

void InputDevice::StopEffect(int32_t) {}
