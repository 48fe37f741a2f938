/*
 * Input commands that block until input arrives. WaitForAnyInput polls the keys, the pointer and
 * the joysticks for up to 15 passes of 5 ms each. CmdWaitKey and CmdWaitTouch call it in loops
 * until the key or touch state changes. CmdInputLine runs its own frame loop over a copy of the
 * screen kept in off-screen screen 3. Every wait pumps the screen's events through PumpOrEnd, so
 * closing the window ends the program from inside any of them.
 */
#include "app/input_waits.h"

#include <cmath>

#include "app/frame.h"
#include "app/program_end.h"
#include "device/input_commands.h"
#include "device/input_device.h"
#include "gfx2d/commands_2d.h"
#include "gfx2d/open_gl_rainbows.h"
#include "platform/clock.h"
#include "runtime/int_math.h"

namespace {

// An axis counts as input only beyond 0.2 in either direction, so a resting stick near centre does
// not end the wait.
constexpr double kAxisDeadZone = 0.2;
constexpr int32_t kWaitPasses = 15;
constexpr uint32_t kWaitPassMs = 5;
constexpr uint8_t kEnter = 10, kBackspace = 8;
// Cursor blink: the visibility flips after this many frames without a key.
constexpr int32_t kBlinkFrames = 20;
constexpr int32_t kInputLineScreen = 3;

// Holds the position and both buttons; the defaulted == compares all four, so a move and a button
// change both count as input.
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

void PumpOrEnd() {
    if (gScreen != nullptr && gScreen->PumpEvents() == 0) EndProgram();
}

int32_t WaitForAnyInput() {
    if (gInputDevice == nullptr) return 0;
    // Taken once before the passes: input means a pointer that differs from its state at entry,
    // not one that is merely held.
    const PointerSnapshot atEntry = Pointer();
    InputDevice& d = *gInputDevice;
    for (int32_t pass = 0; pass < kWaitPasses; ++pass) {
        PumpOrEnd();
        d.PollButtons();
        d.polledFlag = 1;
        if (gExitComboEnabled != 0 && ExitComboDown(ReadJoystickState())) CmdEnd();
        // Every key code from 0 to 254 is tested, and the buttons are polled again before each
        // test.
        for (uint32_t code = 0; code < 255; ++code) {
            d.PollButtons();
            if (KeyTableDown(ReadJoystickState(), code)) return 1;
        }
        if (!(Pointer() == atEntry)) return 1;
        for (int32_t j = d.GetJoystickCount() - 1; j >= 0; --j) {
            for (int32_t b = 0; b < kJoystickButtonCount; ++b) {
                if (CmdJoystickButton(j, b) != 0.0) return 1;
            }
            if (std::fabs(CmdJoystickAxisX(j)) > kAxisDeadZone || std::fabs(CmdJoystickAxisY(j)) > kAxisDeadZone ||
                std::fabs(CmdJoystickAxisZ(j)) > kAxisDeadZone) {
                return 1;
            }
            if (CmdJoystickHatX(j) != 0.0 || CmdJoystickHatY(j) != 0.0) return 1;
        }
        // With no input, the wait sleeps about 15 x 5 = 75 ms in all before it returns 0.
        platform::SleepMs(kWaitPassMs);
    }
    return 0;
}

void CmdWaitKey() {
    if (gInputDevice == nullptr) return;
    // Keeps calling the short wait until a key reports down, then spins until every key is up, so
    // the same press is not seen by the next wait.
    while (gInputDevice->AnyKeyDown() == 0) {
        PumpOrEnd();
        WaitForAnyInput();
    }
    while (gInputDevice->AnyKeyDown() != 0) {
    }
}

void CmdWaitTouch() {
    if (gInputDevice == nullptr) return;
    // A touch still held from before must end first, so only a fresh touch returns.
    while (gInputDevice->IsTouched() == 1) {
    }
    while (gInputDevice->IsTouched() != 1) WaitForAnyInput();
}

void CmdInputLine(DynString& text, double x, double y) {
    if (gScreen == nullptr || gInputDevice == nullptr) return;
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    // Copies the current screen into screen 3; each pass redraws it, so the text and cursor are
    // drawn over the original picture, not over the previous pass.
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
    CmdInputLine(text, 0, 100);
    return text;
}

void CmdInputNumber(double* out, double x, double y) {
    DynString text;
    CmdInputLine(text, x, y);
    *out = text.ToNumber();
}
