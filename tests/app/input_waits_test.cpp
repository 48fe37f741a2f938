/*
 * Tests the input waits, driven by scripted and held emulated buttons. WaitForAnyInput returns 0
 * after its full wait, or non-zero at once when input is present. The exit combination ends the
 * program from inside a wait. The file-name prompt types with the buttons and frees screen 3
 * afterwards.
 */
#include "app/input_waits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/input_hw.h"
#include "platform/pc/input_emulation.h"
#include "support/process_fake.h"
#include "tests/device/input_fixture.h"

namespace {

namespace gpio = platform::gpio;
using platform::pc::InputScriptEvent;
using platform::pc::SetEmulatedButtons;

class InputWaits : public ScreenInputTest {
protected:
    // Script events at these milliseconds from now.
    static void Script(std::vector<InputScriptEvent> events) {
        // The given times are offsets; adding the current tick turns them into absolute ticks
        // before the script is installed.
        const uint32_t now = platform::TicksMs();
        for (InputScriptEvent& e : events) e.time += now;
        platform::pc::SetInputScript(std::move(events));
    }
};

TEST_F(InputWaits, WaitForAnyInputEndsEarlyOnlyOnInput) {
    uint32_t start = platform::TicksMs();
    EXPECT_EQ(WaitForAnyInput(), 0);
    EXPECT_GE(platform::TicksMs() - start, 15u * 5u) << "15 passes of 5 ms";
    SetEmulatedButtons(gpio::kSelect);  // a button without a key code
    start = platform::TicksMs();
    EXPECT_NE(WaitForAnyInput(), 0);
    // Held input is seen on the first pass, before any 5 ms pause.
    EXPECT_LT(platform::TicksMs() - start, 5u);
}

TEST_F(InputWaits, ExitCombinationEndsTheWait) {
    SetEmulatedButtons(gpio::kExitCombo);
    ProcessFake process;
    testing::internal::CaptureStdout();
    gErrorRecord.errorNumber = 3;
    // ProcessFake turns the exit into a ProgramExited exception, and the error number 3 set above
    // is cleared on the way.
    EXPECT_THROW(WaitForAnyInput(), ProgramExited);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gErrorRecord.errorNumber, 0.0);
}

TEST_F(InputWaits, FileNameEntryTypesWithTheButtons) {
    using Kind = InputScriptEvent::Kind;
    // B types a blank (its first key code is 32); Start is Enter.
    Script({{50, Kind::Press, gpio::kB, 0, 0},
            {100, Kind::Release, gpio::kB, 0, 0},
            {150, Kind::Press, gpio::kB, 0, 0},
            {200, Kind::Release, gpio::kB, 0, 0},
            {250, Kind::Press, gpio::kStart, 0, 0}});
    Screen().InstallBuiltinFont(0);
    // Start ends the entry, and the result holds the blanks typed by the two B presses.
    EXPECT_EQ(std::string(CmdInputFileName().CStr()), "File:  ");
    EXPECT_FALSE(Screen().Screen(3)->HasPixels()) << "screen 3 is given back";
}

}  // namespace
