/*
 * Tests the per-frame commands on the virtual clock. It covers how the frame duration is measured
 * and guarded, and what presenting a frame shows and resets. It also checks that the exit button
 * combination ends the program before a frame appears, how sleeps treat odd durations, and that a
 * screen-mode change only rewrites the settings.
 */
#include "app/frame.h"
#include "app/system_queries.h"
#include "runtime/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "device/input_commands.h"
#include "device/input_device.h"
#include "engine3d/context3d.h"
#include "platform/clock.h"
#include "platform/input_hw.h"
#include "platform/pc/input_emulation.h"
#include "support/process_fake.h"
#include "tests/device/input_fixture.h"

namespace {

using platform::pc::Machine;

// The screen set up, an opened input device and a 3D context, on virtual time.
class FrameTest : public ScreenInputTest {
protected:
    // The 3D context is installed after the base setup, so CmdPresentFrame has a context whose
    // frame flag it can clear.
    void SetUp() override {
        ScreenInputTest::SetUp();
        gContext3D = &context_;
    }
    Rainbows3D context_{nullptr};
};

TEST_F(FrameTest, DurationIsOneRightAfterStartAndAfterAStepBack) {
    ResetFrameClocks();
    EXPECT_EQ(CmdFrameDuration(), 1.0);
    EXPECT_LT(CmdElapsedMs(), 1.0);
    for (int i = 0; i < 3; ++i) CmdPresentFrame();
    // The limiter holds frames to 1000 / 60 ms (its clock counts whole ms).
    EXPECT_NEAR(CmdFrameDuration(), 1000.0 / 60.0, 1.0);
    // A previous time later than the current one would give a negative gap, so the duration falls
    // back to 1.
    gPrevFrameTimeMs = gFrameTimeMs + 1000.0;  // the wall clock stepped back
    EXPECT_EQ(CmdFrameDuration(), 1.0);
}

TEST_F(FrameTest, PresentShowsTheFrameAndResetsTheDrawingState) {
    // Each line below moves one piece of drawing state off its default, so the checks after the
    // present can see it restored.
    Back(5, 7) = 0x1234;
    gDisplay.SetAlphaMode(100);
    Screen().alphaFactor = 0.25f;
    Screen().SetViewport(10, 10, 50, 50);
    gTextureSelection3D[2] = 7;
    context_.SetFrameFlag(1);
    const uint64_t shown = Machine().ShownFrameCount();
    CmdPresentFrame();
    EXPECT_EQ(Machine().ShownFrameCount(), shown + 1);
    EXPECT_EQ(Shown(5, 7), 0x1234);
    EXPECT_EQ(gDisplay.alphaMode, 0);
    EXPECT_EQ(Screen().alphaFactor, 1.0f);
    EXPECT_EQ(Screen().viewportWidth, 320);
    EXPECT_EQ(Screen().viewportHeight, 240);
    EXPECT_EQ(gTextureSelection3D[2], 0);
    EXPECT_EQ(context_.frameFlag, 0);
}

TEST_F(FrameTest, ExitCombinationEndsBeforeTheFrameIsShown) {
    platform::pc::SetEmulatedButtons(platform::gpio::kExitCombo);
    const uint64_t shown = Machine().ShownFrameCount();
    {
        ProcessFake process;
        testing::internal::CaptureStdout();
        // The error number set beforehand must be cleared, since an exit through the combination
        // is a normal end with status 0.
        gErrorRecord.errorNumber = 5;
        try {
            CmdPresentFrame();
            ADD_FAILURE() << "the program went on";
        } catch (const ProgramExited& exited) {
            EXPECT_EQ(exited.status, 0);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(gErrorRecord.errorNumber, 0.0);
    }
    EXPECT_EQ(Machine().ShownFrameCount(), shown);
    // Switched off, the combination does nothing here.
    CmdSetExitCombo(0);
    // The buttons are still held, yet the frame now shows.
    CmdPresentFrame();
    EXPECT_EQ(Machine().ShownFrameCount(), shown + 1);
}

TEST(FrameClocks, SleepAndBusyWaitRunOnTheMonotonicClock) {
    platform::UseVirtualClock();
    const struct {
        double ms;
        uint32_t atLeast, below;
    } cases[] = {
        {1500, 1500, 1502}, {0, 0, 1}, {-5, 0, 1}, {std::numeric_limits<double>::quiet_NaN(), 0, 1},
    };
    // 1500 ms must take 1500 or 1501 ticks. Zero, negative and NaN durations return within the
    // same millisecond, for both the sleep and the busy wait.
    for (const auto& c : cases) {
        uint32_t start = platform::TicksMs();
        CmdSleep(c.ms);
        uint32_t slept = platform::TicksMs() - start;
        EXPECT_GE(slept, c.atLeast) << c.ms;
        EXPECT_LT(slept, c.below) << c.ms;
        start = platform::TicksMs();
        CmdBusyWait(c.ms);
        slept = platform::TicksMs() - start;
        EXPECT_GE(slept, c.atLeast) << c.ms;
        EXPECT_LT(slept, c.below) << c.ms;
    }
}

}  // namespace

namespace {

TEST_F(FrameTest, ScreenModeChangesTheSettingsAndPresentsFiveFrames) {
    const uint64_t shown = Machine().ShownFrameCount();
    // 480.7 is cut to 480, and the fullscreen setting is written as 0.
    CmdSetScreenMode(640, 480.7, 0);
    EXPECT_EQ(gSettingScreenWidth, 640);
    EXPECT_EQ(gSettingScreenHeight, 480);
    EXPECT_EQ(gSettingFullscreen, 0);
    EXPECT_EQ(Machine().ShownFrameCount(), shown + 5);
    EXPECT_EQ(Screen().screenWidth, 320) << "the screen keeps its size";
    // The settings are cleared so later tests do not start with this mode.
    gSettingScreenWidth = gSettingScreenHeight = 0;
}

}  // namespace
