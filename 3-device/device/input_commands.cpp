/*
 * Each command is a thin wrapper over gInputDevice. The button, hat and axis commands decode the
 * device's current button word through ReadJoystickState without polling the hardware. CmdKeyState
 * polls the buttons first and then looks the code up with KeyTableDown. The pointer commands go
 * through ReadTouch, which throttles and caches touchscreen reads. The module's own state is the
 * spare flag and the pointer's clamp size, and ResetInputCommandsState puts both back to their
 * start-up values.
 */
#include "device/input_commands.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "device/module_state.h"
#include "runtime/int_math.h"

uint8_t gInputSpareFlag = 1;

namespace {

// Hat values that CmdJoystickHatX and CmdJoystickHatY map to -1 or +1; any other value,
// kHatCentred included, reads as 0.
constexpr uint32_t kHatRight = 9000, kHatLeft = 27000, kHatUp = 0, kHatDown = 18000;
constexpr double kAxisScale = 32767.0;
// Buttons 7 and 8 of the record: GPIO bits 17 and 16.
constexpr int32_t kVolDownButton = 7, kVolUpButton = 8;

bool Truth(int32_t v) { return v != 0; }
double AsNumber(bool v) { return v ? 1.0 : 0.0; }

// The screen size the pointer is clamped to.
int32_t gPointerScreenWidth = kDefaultPointerScreenWidth;
int32_t gPointerScreenHeight = kDefaultPointerScreenHeight;

}  // namespace

// Returns the spare flag and the pointer clamp size to their start-up values.
void ResetInputCommandsState() {
    gInputSpareFlag = 1;
    gPointerScreenWidth = kDefaultPointerScreenWidth;
    gPointerScreenHeight = kDefaultPointerScreenHeight;
}

namespace {

// Scales and clamps a raw axis value: 32767 gives 1.0, 40000 clamps to 1.0, and the decoded stick
// value -1 gives about -0.00003.
double Axis(int32_t value) { return std::clamp(value / kAxisScale, -1.0, 1.0); }

}  // namespace

// Stores the size without checks; a width of 0 makes the pointer clamp first to -1 and then to 0.
void SetPointerScreenSize(int32_t width, int32_t height) {
    gPointerScreenWidth = width;
    gPointerScreenHeight = height;
}

// The hats are filled before decoding because the decoder leaves them alone. Without a device the
// record stays all zero with the hats centred.
JoystickState ReadJoystickState() {
    JoystickState state{};
    std::fill(std::begin(state.hats), std::end(state.hats), kHatCentred);
    if (gInputDevice != nullptr) gInputDevice->GetJoystickState(&state);
    return state;
}

bool ExitComboDown(const JoystickState& state) {
    return state.buttons[kVolDownButton] != 0 && state.buttons[kVolUpButton] != 0;
}

// Polls first so the lookup sees the current word. For example, code 300.7 truncates to 300, and
// 300 & 0xFF is 44, which is Z, tested on button 0.
double CmdKeyState(double code) {
    if (gInputDevice == nullptr) return 0.0;
    gInputDevice->PollButtons();
    return AsNumber(KeyTableDown(ReadJoystickState(), intmath::ToUint32Clamped(code) & 0xFFu));
}

// ReadTouch may move the device's pointer to a new touch before the clamp, so the clamped value is
// also what stays stored.
void CmdGetPointerState(double* x, double* y, double* b1, double* b2) {
    if (gInputDevice == nullptr) {
        *x = *y = *b1 = *b2 = 0.0;
        return;
    }
    TouchEvent event{};
    gInputDevice->ReadTouch(&event);
    InputDevice& d = *gInputDevice;
    // The upper bound is applied before the lower one, so a pointer at 400 on a 320-wide screen
    // becomes 319, and a screen size of 0 still ends at 0.
    d.pointerX = std::min(d.pointerX, gPointerScreenWidth - 1);
    d.pointerY = std::min(d.pointerY, gPointerScreenHeight - 1);
    d.pointerX = std::max(d.pointerX, 0);
    d.pointerY = std::max(d.pointerY, 0);
    *b1 = AsNumber(Truth(event.pressed));
    *b2 = AsNumber(Truth(event.button2));
    *x = d.pointerX;
    *y = d.pointerY;
}

// A return of 0 from ReadTouch gives 0 for every n. Between polls, ReadTouch hands back the cached
// event.
double CmdGetPointerAxis(double n) {
    TouchEvent event{};
    if (gInputDevice == nullptr || gInputDevice->ReadTouch(&event) == 0) return 0.0;
    switch (intmath::ToInt32(n)) {
        case 0: return event.dx;
        case 1: return event.dy;
        case 2: return event.z;
        case 3: return AsNumber(Truth(event.pressed));
        case 4: return AsNumber(Truth(event.button2));
        case 5: return AsNumber(Truth(event.button3));
        default: return 0.0;
    }
}

// No clamp is applied here; the next CmdGetPointerState clamps the stored values.
void CmdSetPointerPosition(double x, double y) {
    if (gInputDevice == nullptr) return;
    gInputDevice->pointerX = intmath::ToInt32(x);
    gInputDevice->pointerY = intmath::ToInt32(y);
}

void CmdSetInputFlag(double value) {
    if (gInputDevice != nullptr) gInputDevice->inputFlag = value != 0.0 ? 1 : 0;
}

void CmdSetExitCombo(double value) { gExitComboEnabled = value != 0.0 ? 1 : 0; }

// A repeated or absent character comes back as 0, so the text starts with its terminator and the
// result is "".
DynString CmdReadKeyChar() {
    if (gInputDevice == nullptr) return DynString("");
    const char text[2] = {static_cast<char>(gInputDevice->ReadKeyChar()), '\0'};
    return DynString(text);
}

// The joystick argument is ignored, and the button number is truncated before its range check.
double CmdJoystickButton(double, double button) {
    const int32_t b = intmath::ToInt32(button);
    if (b < 0 || b >= kJoystickButtonCount) return 0.0;
    return AsNumber(ReadJoystickState().buttons[b] != 0);
}

double CmdJoystickHatX(double) {
    const uint32_t hat = ReadJoystickState().hats[0];
    return hat == kHatRight ? 1.0 : hat == kHatLeft ? -1.0 : 0.0;
}

double CmdJoystickHatY(double) {
    const uint32_t hat = ReadJoystickState().hats[0];
    return hat == kHatUp ? -1.0 : hat == kHatDown ? 1.0 : 0.0;
}

double CmdJoystickAxisX(double) { return Axis(ReadJoystickState().x); }
double CmdJoystickAxisY(double) { return Axis(ReadJoystickState().y); }
double CmdJoystickAxisZ(double) { return Axis(ReadJoystickState().z); }
double CmdJoystickAxisRX(double) { return Axis(ReadJoystickState().rx); }
double CmdJoystickAxisRY(double) { return Axis(ReadJoystickState().ry); }
double CmdJoystickAxisRZ(double) { return Axis(ReadJoystickState().rz); }

// The whole part of axis / 32767, so only raw values of ±32767 reach ±1.
void CmdGetJoystickState(double* x, double* y, double* b0, double* b1) {
    const JoystickState s = ReadJoystickState();
    *x = std::trunc(s.x / kAxisScale);
    *y = std::trunc(s.y / kAxisScale);
    *b0 = s.buttons[0];
    *b1 = s.buttons[1];
}

// The buffer is zeroed so that a missing device gives "".
DynString CmdGetJoystickName(double joystick) {
    char name[256] = {};
    if (gInputDevice != nullptr) gInputDevice->GetJoystickName(name, intmath::ToInt32(joystick));
    return DynString(name);
}

double CmdGetJoystickCount() { return gInputDevice != nullptr ? gInputDevice->GetJoystickCount() : 0.0; }

// Every argument is truncated to an integer before it is passed on.
void CmdJoystickEffect(double joystick, double kind, double strength, double length) {
    if (gInputDevice == nullptr) return;
    gInputDevice->PlayEffect(intmath::ToInt32(joystick), intmath::ToInt32(kind), intmath::ToInt32(strength),
                             intmath::ToInt32(length));
}

void CmdSetSpareFlag(double value) { gInputSpareFlag = value != 0.0 ? 1 : 0; }
