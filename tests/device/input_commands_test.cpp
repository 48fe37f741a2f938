/*
 * Tests of the script commands that read input, on the ScreenInputTest fixture, which opens
 * device_ and makes it the global input device that the commands read. Each test sets the emulated
 * buttons or touch, sometimes polls the device or steps the virtual clock, then checks what a Cmd
 * function returns or writes through its out-pointers.
 */
#include "device/input_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/input_hw.h"
#include "platform/pc/input_emulation.h"
#include "tests/device/input_fixture.h"

namespace {

namespace gpio = platform::gpio;
using platform::pc::SetEmulatedButtons;

using InputCommands = ScreenInputTest;

TEST_F(InputCommands, KeyStateByCode) {
    // Codes arrive as doubles: 30.9 reads as key 30, 257 keeps only its low 8 bits and reads as 1,
    // and -5 reads as not down. kUpLeft and kUpRight each count as the up key, 200.
    const struct {
        uint32_t buttons;
        double code;
        double down;
    } cases[] = {
        {gpio::kUp, 200, 1},      {gpio::kUpLeft, 200, 1},  {gpio::kUpRight, 200, 1}, {gpio::kDown, 200, 0},
        {gpio::kUp, -5, 0},       {gpio::kExitCombo, 1, 1}, {gpio::kExitCombo, 257, 1},  // low 8 bits: code 1
        {gpio::kA, 30, 1},        {gpio::kA, 30.9, 1},      {0, 30, 0},
    };
    for (const auto& c : cases) {
        SetEmulatedButtons(c.buttons);
        EXPECT_EQ(CmdKeyState(c.code), c.down) << c.code << " with buttons " << c.buttons;
    }
}

TEST_F(InputCommands, PointerIsClampedToTheScreenAndStoredBack) {
    // On the 320 x 240 screen, 400 clamps to 319 and -3 to 0, and the clamped values are stored
    // back in the device's pointer fields.
    CmdSetPointerPosition(400, -3);
    double x = 0, y = 0, b1 = 0, b2 = 0;
    CmdGetPointerState(&x, &y, &b1, &b2);
    EXPECT_EQ(x, 319);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(b1, 0);
    EXPECT_EQ(b2, 0);
    EXPECT_EQ(device_.pointerX, 319);
    EXPECT_EQ(device_.pointerY, 0);
    platform::AdvanceVirtualClockUs(40000);  // past the touchscreen's poll interval
    platform::pc::SetEmulatedTouch(true, 100, 50);
    CmdGetPointerState(&x, &y, &b1, &b2);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(b1, 1);
    // The bounds follow the screen's size.
    Screen().SetScreenSize(80, 40);
    // With the screen shrunk to 80 x 40, the pointer at 100,50 reads back as 79,39, so a read
    // clamps against the current size.
    CmdGetPointerState(&x, &y, &b1, &b2);
    EXPECT_EQ(x, 79);
    EXPECT_EQ(y, 39);
}

TEST_F(InputCommands, JoystickQueries) {
    SetEmulatedButtons(gpio::kRight | gpio::kA);
    device_.PollButtons();
    // Right makes the X axis read 1 / 32767.
    EXPECT_EQ(CmdJoystickAxisX(0), 1.0 / 32767.0);
    EXPECT_EQ(CmdJoystickAxisY(0), 0.0);
    double x = -1, y = -1, b0 = -1, b1 = -1;
    // The stick itself reads 0,0 here even with Right held, while A shows as button 0.
    CmdGetJoystickState(&x, &y, &b0, &b1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(b0, 1);  // A
    EXPECT_EQ(b1, 0);
    EXPECT_EQ(CmdJoystickButton(0, 0), 1);
    // Button numbers 32 and -1 are out of range and read 0.
    EXPECT_EQ(CmdJoystickButton(0, 32), 0);
    EXPECT_EQ(CmdJoystickButton(0, -1), 0);
    // The stick has no hat: it reads centred, never "up".
    EXPECT_EQ(CmdJoystickHatX(0), 0);
    EXPECT_EQ(CmdJoystickHatY(0), 0);
    // Only joystick 0 has a name. Joystick 1 gives an empty string, and the count is 1.
    EXPECT_EQ(std::string(CmdGetJoystickName(0).CStr()), "GP2X");
    EXPECT_EQ(std::string(CmdGetJoystickName(1).CStr()), "");
    EXPECT_EQ(CmdGetJoystickCount(), 1);
}

}  // namespace
