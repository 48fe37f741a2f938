/*
 * These are the input commands the game code calls: key state, pointer and touch, joystick
 * buttons, hats and axes, blocking waits and a line of text entry. Each one reads through
 * gInputDevice and gives a neutral result (0, or an empty string) when it is null. Joystick
 * queries all go through ReadJoystickState. The waits pump the screen's events on each pass, so
 * closing the window ends the program. WaitForAnyInput also checks the exit combination.
 * CmdInputLine saves the screen once and redraws it under the text on every frame.
 */
#include "device/input_commands.h"

#include <algorithm>
#include <cmath>

#include "gfx2d/open_gl_rainbows.h"
#include "platform/clock.h"
#include "runtime/engine_startup.h"
#include "runtime/frame.h"
#include "runtime/int_math.h"
#include "runtime/program_end.h"

uint8_t gInputSpareFlag = 1;

namespace {

// These are hat positions as the device reports them. Any other value, kHatCentred included, reads
// as 0 on both hat axes.
constexpr uint32_t kHatRight = 9000, kHatLeft = 27000, kHatUp = 0, kHatDown = 18000;
constexpr double kAxisScale = 32767.0;
// WaitForAnyInput counts an axis as input only beyond ±0.2 of full scale. For example, a raw 8000
// gives 0.244, which counts.
constexpr double kAxisDeadZone = 0.2;
// WaitForAnyInput makes at most 15 checks, sleeping 5 ms after each check that finds nothing.
constexpr int32_t kWaitPasses = 15;
constexpr uint32_t kWaitPassMs = 5;
constexpr int32_t kButtonCount = 32;
// Buttons 7 and 8 of the record: GPIO bits 17 and 16.
constexpr int32_t kVolDownButton = 7, kVolUpButton = 8;
constexpr uint8_t kEnter = 10, kBackspace = 8;
// Cursor blink: the visibility flips after this many frames without a key.
constexpr int32_t kBlinkFrames = 20;
constexpr int32_t kInputLineScreen = 3;

bool Truth(int32_t v) { return v != 0; }
double AsNumber(bool v) { return v ? 1.0 : 0.0; }

void ScreenSize(int32_t& w, int32_t& h) {
    // Without a screen, the pointer is clamped to a 320 by 240 area.
    w = gScreen != nullptr ? gScreen->screenWidth : 320;
    h = gScreen != nullptr ? gScreen->screenHeight : 240;
}

// The screen's event pump; a quit request ends the program.
void PumpOrEnd() {
    if (gScreen != nullptr && gScreen->PumpEvents() == 0) EndProgram();
}

// A raw -32768 gives -1.00003, which the clamp brings back to -1.
double Axis(int32_t value) { return std::clamp(value / kAxisScale, -1.0, 1.0); }

struct PointerSnapshot {
    double x, y, b1, b2;
    bool operator==(const PointerSnapshot&) const = default;
};
PointerSnapshot Pointer() {
    PointerSnapshot p{};
    CmdGetPointerState(&p.x, &p.y, &p.b1, &p.b2);
    return p;
}

}  // namespace

JoystickState ReadJoystickState() {
    JoystickState state{};
    // Hats start centred, so a missing device, or one that fills no hats, reports no hat
    // direction.
    std::fill(std::begin(state.hats), std::end(state.hats), kHatCentred);
    if (gInputDevice != nullptr) gInputDevice->GetJoystickState(&state);
    return state;
}

bool ExitComboDown(const JoystickState& state) {
    return state.buttons[kVolDownButton] != 0 && state.buttons[kVolUpButton] != 0;
}

double CmdKeyState(double code) {
    if (gInputDevice == nullptr) return 0.0;
    gInputDevice->PollButtons();
    // The code is masked to its low byte before the lookup. For example, 265 looks up key 9.
    return AsNumber(KeyTableDown(ReadJoystickState(), intmath::ToUint32Clamped(code) & 0xFFu));
}

void CmdGetPointerState(double* x, double* y, double* b1, double* b2) {
    if (gInputDevice == nullptr) {
        *x = *y = *b1 = *b2 = 0.0;
        return;
    }
    TouchEvent event{};
    gInputDevice->ReadTouch(&event);
    int32_t w = 0, h = 0;
    ScreenSize(w, h);
    InputDevice& d = *gInputDevice;
    // The device's stored pointer is clamped in place, upper bound first and lower bound second. A
    // zero-width screen therefore gives min(x, -1) and then 0.
    d.pointerX = std::min(d.pointerX, w - 1);
    d.pointerY = std::min(d.pointerY, h - 1);
    d.pointerX = std::max(d.pointerX, 0);
    d.pointerY = std::max(d.pointerY, 0);
    *b1 = AsNumber(Truth(event.pressed));
    *b2 = AsNumber(Truth(event.button2));
    *x = d.pointerX;
    *y = d.pointerY;
}

double CmdGetPointerAxis(double n) {
    TouchEvent event{};
    // When no touch event is read, every axis returns 0.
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

void CmdSetPointerPosition(double x, double y) {
    if (gInputDevice == nullptr) return;
    gInputDevice->pointerX = intmath::ToInt32(x);
    gInputDevice->pointerY = intmath::ToInt32(y);
}

void CmdSetInputFlag(double value) {
    if (gInputDevice != nullptr) gInputDevice->inputFlag = value != 0.0 ? 1 : 0;
}

void CmdSetExitCombo(double value) { gExitComboEnabled = value != 0.0 ? 1 : 0; }

DynString CmdReadKeyChar() {
    if (gInputDevice == nullptr) return DynString("");
    const char text[2] = {static_cast<char>(gInputDevice->ReadKeyChar()), '\0'};
    return DynString(text);
}

// The joystick number is not used. Every joystick query reads the state that ReadJoystickState
// returns.
double CmdJoystickButton(double, double button) {
    const int32_t b = intmath::ToInt32(button);
    if (b < 0 || b >= kButtonCount) return 0.0;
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

void CmdGetJoystickState(double* x, double* y, double* b0, double* b1) {
    const JoystickState s = ReadJoystickState();
    *x = std::trunc(s.x / kAxisScale);
    *y = std::trunc(s.y / kAxisScale);
    *b0 = s.buttons[0];
    *b1 = s.buttons[1];
}

DynString CmdGetJoystickName(double joystick) {
    char name[256] = {};
    if (gInputDevice != nullptr) gInputDevice->GetJoystickName(name, intmath::ToInt32(joystick));
    return DynString(name);
}

double CmdGetJoystickCount() { return gInputDevice != nullptr ? gInputDevice->GetJoystickCount() : 0.0; }

void CmdJoystickEffect(double joystick, double kind, double strength, double length) {
    if (gInputDevice == nullptr) return;
    gInputDevice->PlayEffect(intmath::ToInt32(joystick), intmath::ToInt32(kind), intmath::ToInt32(strength),
                             intmath::ToInt32(length));
}

void CmdSetSpareFlag(double value) { gInputSpareFlag = value != 0.0 ? 1 : 0; }

int32_t WaitForAnyInput() {
    if (gInputDevice == nullptr) return 0;
    // The pointer at entry is the baseline, and any later change of position or button counts as
    // input.
    const PointerSnapshot atEntry = Pointer();
    InputDevice& d = *gInputDevice;
    for (int32_t pass = 0; pass < kWaitPasses; ++pass) {
        PumpOrEnd();
        d.PollButtons();
        d.polledFlag = 1;
        if (gExitComboEnabled != 0 && ExitComboDown(ReadJoystickState())) CmdEnd();
        // Codes 0 to 254 are checked, with the buttons polled before each, and the first key found
        // down ends the wait.
        for (uint32_t code = 0; code < 255; ++code) {
            d.PollButtons();
            if (KeyTableDown(ReadJoystickState(), code)) return 1;
        }
        if (!(Pointer() == atEntry)) return 1;
        // For each reported joystick, the wait checks all 32 buttons, the x, y and z axes against
        // the dead zone, and the hat.
        for (int32_t j = d.GetJoystickCount() - 1; j >= 0; --j) {
            for (int32_t b = 0; b < kButtonCount; ++b) {
                if (CmdJoystickButton(j, b) != 0.0) return 1;
            }
            if (std::fabs(CmdJoystickAxisX(j)) > kAxisDeadZone || std::fabs(CmdJoystickAxisY(j)) > kAxisDeadZone ||
                std::fabs(CmdJoystickAxisZ(j)) > kAxisDeadZone) {
                return 1;
            }
            if (CmdJoystickHatX(j) != 0.0 || CmdJoystickHatY(j) != 0.0) return 1;
        }
        platform::SleepMs(kWaitPassMs);
    }
    // It returns 0 after all passes find nothing, and callers loop on their own condition.
    return 0;
}

void CmdWaitKey() {
    if (gInputDevice == nullptr) return;
    // It waits for a key, then spins until every key is up, so one press ends one wait.
    while (gInputDevice->AnyKeyDown() == 0) {
        PumpOrEnd();
        WaitForAnyInput();
    }
    while (gInputDevice->AnyKeyDown() != 0) {
    }
}

void CmdWaitTouch() {
    if (gInputDevice == nullptr) return;
    // A touch already held on entry is waited out first, so only a new touch returns.
    while (gInputDevice->IsTouched() == 1) {
    }
    while (gInputDevice->IsTouched() != 1) WaitForAnyInput();
}

void CmdInputLine(DynString& text, double x, double y) {
    if (gScreen == nullptr || gInputDevice == nullptr) return;
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    // The screen is saved to slot 3 and drawn as the background of every frame, so the edited text
    // never piles over older frames. The slot is freed once Enter is read.
    gScreen->GrabScreen(kInputLineScreen);
    gScreen->DrawScreen(kInputLineScreen);
    gScreen->PrintText(gCurrentFont, text.CStr(), px, py);
    CmdPresentFrame();
    int32_t counter = 0;
    bool cursorVisible = false;
    for (;;) {
        const uint8_t ch = gInputDevice->ReadKeyChar();
        if (ch == kEnter) break;
        if (ch == kBackspace) {
            // Backspace on empty text does nothing.
            if (text.Length() > 0) text.TruncateAt(text.Length() - 1);
        } else if (ch != 0) {
            const char typed[2] = {static_cast<char>(ch), '\0'};
            text.AppendCString(typed);
        } else if (++counter > kBlinkFrames) {
            counter = 0;
            cursorVisible = !cursorVisible;
        }
        DynString shown(text);
        if (cursorVisible) shown.AppendCString("_");
        gScreen->DrawScreen(kInputLineScreen);
        gScreen->PrintText(gCurrentFont, shown.CStr(), static_cast<float>(intmath::ToInt32(x)),
                           static_cast<float>(intmath::ToInt32(y)));
        CmdPresentFrame();
    }
    gScreen->FreeScreen(kInputLineScreen);
}

DynString CmdInputFileName() {
    DynString text("File:");
    // The typed name is appended to "File:", so the result keeps that prefix unless it is
    // backspaced away.
    CmdInputLine(text, 0, 100);
    return text;
}

void CmdInputNumber(double* out, double x, double y) {
    DynString text;
    // The text is converted only after Enter.
    CmdInputLine(text, x, y);
    *out = text.ToNumber();
}
