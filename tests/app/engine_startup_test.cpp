/*
 * Tests engine start-up and shutdown. It covers the seed taken from the clock or PRESS_SEED, and a
 * headless start in a child process that must make every engine object and release them. It also
 * covers the ways start-up or a frame ends with status 1, and the rule that every command does
 * nothing while its object is missing. The child tests set environment switches before
 * StartEngineAsTheGame and compare everything the child prints with one expected text, so the
 * order of the printed lines is part of each check.
 */
#include "app/engine_startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/background_fade.h"
#include "app/frame.h"
#include "app/input_waits.h"
#include "app/program_end.h"
#include "device/input_commands.h"
#include "device/input_device.h"
#include "device/sound.h"
#include "engine3d/commands3d.h"
#include "engine3d/context3d.h"
#include "files/archive.h"
#include "gfx2d/commands_2d.h"
#include "gfx2d/open_gl_rainbows.h"
#include "net/net_commands.h"
#include "net/net_session.h"
#include "platform/process.h"
#include "runtime/errors.h"
#include "runtime/settings.h"
#include "support/engine_state.h"
#include "support/game_start.h"

namespace {

// Sets or clears PRESS_SEED, captures what StartupSeed prints, then clears the variable again so
// one case cannot leak its value into the next.
std::string SeedReport(const char* value, double clockMs, uint32_t& seed) {
    if (value != nullptr) {
        setenv("PRESS_SEED", value, 1);
    } else {
        unsetenv("PRESS_SEED");
    }
    testing::internal::CaptureStdout();
    seed = StartupSeed(clockMs);
    unsetenv("PRESS_SEED");
    return testing::internal::GetCapturedStdout();
}

TEST(StartupSeed, LowBitsOfTheClockUnlessFixed) {
    const double now = 1700000000123.0;  // ms since 1970, late 2023
    // The clock's whole milliseconds modulo 2^32: the seed expected whenever no valid PRESS_SEED
    // is set.
    const uint32_t lowBits = static_cast<uint32_t>(1700000000123ULL % 4294967296ULL);
    const struct {
        const char* env;
        double clock;
        uint32_t seed;
        const char* report;
    } cases[] = {
        {nullptr, now, lowBits, ""},
        {nullptr, now + 1.0, lowBits + 1, ""},  // a run a millisecond later plays another game
        {nullptr, 4294967296.0 + 5.0, 5, ""},
        {"42", now, 42, ""},
        {"4294967295", now, 4294967295u, ""},
        {"", now, lowBits, ""},
        {"4294967296", now, lowBits, "PRESS_SEED=4294967296 ignored: expected a number from 0 to 4294967295\n"},
        {"seven", now, lowBits, "PRESS_SEED=seven ignored: expected a number from 0 to 4294967295\n"},
    };
    // In the table, 2^32 + 5 ms wraps to 5. 4294967295 is the largest accepted value; one more is
    // reported and ignored, as is a word. An empty value falls back to the clock without a report.
    for (const auto& c : cases) {
        uint32_t seed = 0;
        EXPECT_EQ(SeedReport(c.env, c.clock, seed), c.report) << (c.env ? c.env : "unset");
        EXPECT_EQ(seed, c.seed) << (c.env ? c.env : "unset");
    }
}

// The settings the game collection writes, then start-up, in a child
// process; standard output goes to standard error, where the death test
// looks.
void StartHeadless(int32_t debug) {
    dup2(2, 1);
    setenv("PRESS_DISPLAY", "headless", 1);
    setenv("PRESS_CLOCK", "virtual", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    StartEngineAsTheGame(debug);
}

using EngineStartupDeathTest = EngineTest;

TEST_F(EngineStartupDeathTest, StartsAndShutsDownEveryObjectOnce) {
    // The threadsafe style re-runs the test binary for the child, so the child starts from a fresh
    // process instead of a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // "shutdown" is printed three times: once for each ShutdownEngine call and once by EndProgram.
    // The second call finds nothing left to release, and the 3D context is the one object that
    // stays.
    EXPECT_EXIT(
        {
            StartHeadless(0);
            const bool made = gScreen && gInputDevice && gSoundSystem && gSoundSlots && gNetSession &&
                              gContext3D && gMusicArchive && gDataArchive;
            std::printf("made %d, duration %g\n", made ? 1 : 0, CmdFrameDuration());
            ShutdownEngine();
            const bool released = !gScreen && !gInputDevice && !gSoundSystem && !gSoundSlots && !gNetSession &&
                                  !gMusicArchive && !gDataArchive;
            std::printf("released %d, 3D context kept %d\n", released ? 1 : 0, gContext3D ? 1 : 0);
            ShutdownEngine();
            EndProgram();
        },
        testing::ExitedWithCode(0),
        "Init OK\nmade 1, duration 1\nshutdown\nreleased 1, 3D context kept 1\nshutdown\nshutdown\n");
}

// A runtime error raised between frames: the report, then status 1.
TEST_F(EngineStartupDeathTest, RuntimeErrorInAFrameEndsWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With debug 1, the end prints the error report after shutdown, starting with 9 for
    // kErrorBadIndex. The pattern accepts whatever is printed before the final exit line.
    EXPECT_EXIT(
        {
            StartHeadless(1);
            CmdPresentFrame();
            RaiseRuntimeError(kErrorBadIndex);
        },
        testing::ExitedWithCode(1), "Init OK\nshutdown\n-End On Line\n9\n-1\n0\n0\n(.|\n)*exit\n");
}

// Neither /proc nor the environment gives the program's path: its assets
// cannot be found, so start-up says so and ends with status 1 instead of
// running on in whatever folder it was started from.
TEST_F(EngineStartupDeathTest, NoProgramFolderEndsWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both sources of the program's path fail: ReadLink returns -1 and only the "_" variable reads
    // as unset. The PRESS_ and SDL_ switches still reach start-up through the base GetEnv.
    struct NoProgramPath : platform::ProcessOps {
        int32_t ReadLink(const char*, char*, uint32_t) override { return -1; }
        const char* GetEnv(const char* name) override {
            return std::strcmp(name, "_") == 0 ? nullptr : platform::ProcessOps::GetEnv(name);
        }
    };
    // The ops object is static, so it stays alive for the rest of the child's run after its
    // address is handed to SetProcessOps.
    EXPECT_EXIT(
        {
            static NoProgramPath ops;
            platform::SetProcessOps(&ops);
            StartHeadless(0);
        },
        testing::ExitedWithCode(1),
        "exepath via /proc/ failed\nexepath totally failed\n"
        "Pressorama cannot start: the program's folder could not be found\nshutdown\n");
}

using EngineObjects = EngineTest;

// One rule for every command family: with no engine object made (before
// start-up, or after a start that failed), each command does nothing, prints
// nothing and gives back its empty result.
TEST_F(EngineObjects, CommandsWithoutTheirObjectsDoNothing) {
    // The fixture must leave every object null; otherwise the test would run the real commands.
    ASSERT_TRUE(!gScreen && !gInputDevice && !gSoundSystem && !gSoundSlots && !gNetSession && !gContext3D &&
                !gMusicArchive && !gDataArchive);
    // Any output at all fails the test, checked once at the end.
    testing::internal::CaptureStdout();
    // 2D
    CmdClearScreen();
    CmdDrawSprite(1, 10, 10);
    CmdFillRect(0, 0, 10, 10, 255);
    CmdPrintText(DynString("text"), 0, 0);
    CmdSelectRenderTarget(0);
    LOADSPRITE(DynString("box.png"), 1);
    CmdLoadAnimSprite(DynString("box.png"), 1, 8, 8);
    CmdLoadFont(DynString("smalfont.bmp"), 0);
    Loadbmp(DynString("banner.png"));
    CmdLoadBackgroundFade(DynString("banner.png"));
    EXPECT_EQ(CmdGetPixel(1, 1), 0.0);
    EXPECT_EQ(CmdIsFullscreen(), 0.0);
    EXPECT_EQ(CmdSpriteCollision(1, 0, 0, 2, 0, 0), 0.0);
    // Out-parameters start at 7, so the checks see that each command overwrote them with 0.
    double w = 7, h = 7;
    CmdGetScreenSize(&w, &h);
    EXPECT_EQ(w + h, 0.0);
    w = h = 7;
    CmdGetFontSize(&w, &h);
    EXPECT_EQ(w + h, 0.0);
    // Input: the waits return at once.
    EXPECT_EQ(CmdKeyState(200), 0.0);
    double x = 7, y = 7, b1 = 7, b2 = 7;
    CmdGetPointerState(&x, &y, &b1, &b2);
    EXPECT_EQ(x + y + b1 + b2, 0.0);
    EXPECT_EQ(CmdGetPointerAxis(0), 0.0);
    CmdSetPointerPosition(5, 5);
    CmdSetInputFlag(1);
    EXPECT_STREQ(CmdReadKeyChar().CStr(), "");
    EXPECT_STREQ(CmdGetJoystickName(0).CStr(), "");
    EXPECT_EQ(CmdGetJoystickCount(), 0.0);
    EXPECT_EQ(WaitForAnyInput(), 0);
    CmdWaitKey();
    CmdWaitTouch();
    double number = 7;
    CmdInputNumber(&number, 0, 0);
    EXPECT_EQ(number, 0.0);
    // Sound, 3D, network
    EXPECT_EQ(CmdLoadSound(DynString("boom.wav"), 1, 0), 1.0);
    EXPECT_EQ(CmdPlaySound(1, 0, 1), -1.0);
    CmdStopAllSounds();
    PLAYMUSIC(DynString("Popcorn.mp3"));
    CmdSetPerspective(1, 100, 60);
    CmdLoadObject(DynString("model.zzm"), 1);
    EXPECT_EQ(CmdNetPlayerCount(), 0.0);
    EXPECT_STREQ(CmdNetCreatePlayer(DynString("me")).CStr(), "-1");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
