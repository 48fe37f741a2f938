/*
 * Tests how the program ends. One fixed sequence shuts the engine down, looks for a launcher and
 * exits with the error outcome. Registered flushes run after shutdown and before the process is
 * replaced, and the end and each release are guarded against running twice. Shell commands leave
 * fullscreen while they run. Most tests use ProcessFake, which records each process call in
 * process.log and throws ProgramExited or ProcessReplaced where the real call would end the
 * process; the death tests at the end use the real operations in a child.
 */
#include "app/program_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gfx2d/commands_2d.h"
#include "gfx2d/open_gl_rainbows.h"
#include "runtime/errors.h"
#include "runtime/program_end_flushes.h"
#include "runtime/settings.h"
#include "support/process_fake.h"
#include "support/engine_state.h"
#include "support/game_start.h"
#if PRESS_TESTS_HAVE_WINDOW
#include "support/x_display.h"
#endif

namespace {

using Log = std::vector<std::string>;

// What the flush and shutdown steps below did, in order.
Log gSteps;

class ProgramEnd : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gSteps.clear();
    }
    // Unregisters every flush a test may have added, because the registry outlives each test and
    // would otherwise run those flushes at later ends.
    void TearDown() override {
        UnregisterProgramEndFlush(SaveIni);
        UnregisterProgramEndFlush(CloseChannels);
        UnregisterProgramEndFlush(FailingFlush);
        EngineTest::TearDown();
    }
    static void SaveIni() { gSteps.push_back("save ini"); }
    static void CloseChannels() { gSteps.push_back("close channels"); }
    static void FailingFlush() {
        gSteps.push_back("failing flush");
        RaiseRuntimeError(kErrorFileIo);
    }

    // Every process call made during a test goes to this fake and its log.
    ProcessFake process;
};

// The process calls of one end: find the program's folder through the pid, enter it and sync. Then
// try three launcher names there, and finally the launcher in a fixed folder. Every exec fails in
// the fake, so all of them are tried.
const Log kLauncherSteps = {
    "readlink /proc/4321/exe",        "chdir /opt/press",
    "sync",                           "exec gp2xmenu.pge gp2xmenu.gpe",
    "exec gp2xmenu.pgu gp2xmenu.gpu", "exec gp2xmenu gp2xmenu",
    "chdir /usr/gp2x",                "exec gp2xmenu gp2xmenu",
};
// The printed side of the same sequence; both chdir calls report 1.
const char kEndTrace[] =
    "shutdown\nget pid\nread link\nexepath via /proc/ = /opt/press/pressorama\n"
    "chdir(\"/opt/press\") = 1\nchdir(\"/usr/gp2x\") = 1\nexit\n";

TEST_F(ProgramEnd, TriesEveryLauncherThenExitsWithTheOutcome) {
    // The error number changes only the exit status. The trace and the launcher steps stay the
    // same, and the number is left as it was.
    for (const double error : {0.0, 9.0}) {
        process.log.clear();
        gErrorRecord.errorNumber = error;
        const std::string out = Printed([] { EXPECT_THROW(EndProgram(), ProgramExited); });
        EXPECT_EQ(out, kEndTrace);
        Log expected = kLauncherSteps;
        expected.push_back(error == 0.0 ? "exit 0" : "exit 1");
        EXPECT_EQ(process.log, expected);
        EXPECT_EQ(gErrorRecord.errorNumber, error);
    }
}

TEST_F(ProgramEnd, AtExitRunReturnsInsteadOfExitingAgain) {
    // Same steps, but nothing throws and no exit is logged, because this run already happens
    // inside the process's exit.
    const std::string out = Printed([] { EndProgramAtExit(); });
    EXPECT_EQ(out, kEndTrace);
    EXPECT_EQ(process.log, kLauncherSteps);
}

TEST_F(ProgramEnd, DebugReportShowsTheErrorRecord) {
    gSettingDebug = 1;
    gErrorRecord.currentLine = 0;
    gErrorRecord.currentModule = 2;
    // Error 9 and module 2 appear as the first and last numbers of the report, which is printed
    // between shutdown and the pid lookup.
    RecordRuntimeError(9);
    const std::string out = Printed([] { EXPECT_THROW(EndProgram(), ProgramExited); });
    const std::string report = "shutdown\n-End On Line\n9\n-1\n0\n2\nget pid\n";
    EXPECT_EQ(out.substr(0, report.size()), report);
}

TEST_F(ProgramEnd, FlushesRunBeforeTheProcessIsReplaced) {
    RegisterProgramEndFlush(SaveIni);
    RegisterProgramEndFlush(CloseChannels);
    // The duplicate registration is ignored, so SaveIni runs once.
    RegisterProgramEndFlush(SaveIni);  // once only
    // The archives step is set first, yet the screen goes first: shutdown runs its stages in its
    // own order. Both run before the flushes, which keep their registration order.
    SetShutdownStep(ShutdownStage::kArchives, [] { gSteps.push_back("archives"); });
    SetShutdownStep(ShutdownStage::kScreen, [] { gSteps.push_back("screen"); });
    // The fake succeeds on this name, the second launcher, so the end stops there with
    // ProcessReplaced.
    process.replacedBy = "gp2xmenu.pgu";
    Printed([] { EXPECT_THROW(EndProgram(), ProcessReplaced); });
    EXPECT_EQ(gSteps, (Log{"screen", "archives", "save ini", "close channels"}));
    EXPECT_EQ(process.log.back(), "exec gp2xmenu.pgu gp2xmenu.gpu");

    // The program replacing command flushes too.
    gSteps.clear();
    process.replacedBy = "/opt/other";
    Printed([] { EXPECT_THROW(CmdExecProgram(DynString("/opt/other")), ProcessReplaced); });
    EXPECT_EQ(gSteps, (Log{"screen", "archives", "save ini", "close channels"}));
    EXPECT_EQ(process.log.back(), "exec /opt/other /opt/other");
}

TEST_F(ProgramEnd, AFlushThatEndsTheProgramDoesNotRunTheFlushesAgain) {
    RegisterProgramEndFlush(FailingFlush);
    RegisterProgramEndFlush(SaveIni);
    // The failing flush raises error 3, and the end then runs without calling the flushes again,
    // so SaveIni never runs.
    Printed([] { EXPECT_THROW(CmdEnd(), ProgramExited); });
    EXPECT_EQ(gSteps, (Log{"failing flush"}));
    EXPECT_EQ(gErrorRecord.errorNumber, 3.0);
    UnregisterProgramEndFlush(FailingFlush);
    gSteps.clear();
    Printed([] { EXPECT_THROW(CmdEnd(), ProgramExited); });
    // With the failing flush gone, a normal end runs SaveIni and leaves the error number at 0.
    EXPECT_EQ(gSteps, (Log{"save ini"}));
    EXPECT_EQ(gErrorRecord.errorNumber, 0.0);
}

TEST_F(ProgramEnd, ShutdownTwiceReleasesOnce) {
    static int* screen = nullptr;
    screen = new int(1);
    // The step checks its own pointer, so the int is deleted once however many times shutdown
    // calls it; both calls still print.
    SetShutdownStep(ShutdownStage::kScreen, [] {
        if (screen == nullptr) return;
        delete screen;
        screen = nullptr;
        gSteps.push_back("screen");
    });
    const std::string out = Printed([] {
        ShutdownEngine();
        ShutdownEngine();
    });
    EXPECT_EQ(out, "shutdown\nshutdown\n");
    EXPECT_EQ(gSteps, (Log{"screen"}));
}

TEST_F(ProgramEnd, FailedExecEndsNormally) {
    gErrorRecord.errorNumber = 7;
    // A failed exec prints the name, shuts down again and ends normally, clearing the error number
    // 7.
    const std::string out = Printed([] { EXPECT_THROW(CmdExecProgram(DynString("/nope")), ProgramExited); });
    const std::string trace = "shutdown\nfailed to call: /nope\nshutdown\n";
    EXPECT_EQ(out.substr(0, trace.size()), trace);
    EXPECT_EQ(process.log.front(), "exec /nope /nope");
    EXPECT_EQ(gErrorRecord.errorNumber, 0.0);
}

// The screen's own fullscreen flag, as the fullscreen query reads it,
// before, while and after the command runs.
TEST_F(ProgramEnd, ShellCommandLeavesFullscreenAroundTheCommand) {
    std::vector<double> during;
    process.whileShellRuns = [&] { during.push_back(CmdIsFullscreen()); };
    process.shellStatus = 256;  // exit code 1, as a raw wait status
    const struct {
        bool screen;
        uint8_t fullscreen;
        double wait;
        const char* run;
    } cases[] = {
        {true, 1, 0.0, "shell ls -l &"},
        {true, 0, 1.0, "shell ls -l"},
        {true, 1, -2.0, "shell ls -l"},
        {false, 0, 1.0, "shell ls -l"},  // no screen: only the command runs
    };
    // A wait of 0 appends " &" so the command runs in the background; 1 and -2 run it in the
    // foreground. In every case the query reads 0 while the command runs, the screen's flag is
    // back afterwards, and the raw status comes back unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        std::unique_ptr<OpenGLRainbows> screen;
        if (c.screen) {
            screen = std::make_unique<OpenGLRainbows>();
            screen->fullscreen = c.fullscreen;
            gScreen = screen.get();
        }
        during.clear();
        process.log.clear();
        double status = 0;
        EXPECT_EQ(CmdShellCommand(DynString("ls -l"), c.wait, 0, &status), 1.0);
        EXPECT_EQ(status, 256.0);
        EXPECT_EQ(process.log, Log{c.run});
        EXPECT_EQ(during, std::vector<double>{0.0});
        EXPECT_EQ(CmdIsFullscreen(), c.fullscreen);
    }
}

#if PRESS_TESTS_HAVE_WINDOW
// The game's own start-up in a window: its screen is in fullscreen, leaves it
// for a command and is back in it afterwards.
// A plain test: the engine reset would pick the headless frontend in this
// process before the child could ask for a window.
TEST(ProgramEndWindowDeathTest, ShellCommandLeavesFullscreenInAWindow) {
    // The suite's X server, or one of our own for this test.
    OwnXServer ownServer;
    // An empty DISPLAY counts as unset.
    const char* display = std::getenv("DISPLAY");
    const bool ownDisplay = display == nullptr || *display == '\0';
    if (ownDisplay) {
        if (!ownServer.Start()) GTEST_SKIP() << "no X server to open a window on";
        setenv("DISPLAY", ownServer.Display().c_str(), 1);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child flushes before _Exit, which skips stdio flushing and atexit handlers, so the one
    // printed line is all the parent sees.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            setenv("PRESS_DISPLAY", "window", 1);
            setenv("PRESS_CLOCK", "virtual", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            StartEngineAsTheGame();
            const bool windowed = XClient(std::getenv("DISPLAY")).WaitForWindow("Pressorama", 10.0) != 0;
            const double before = CmdIsFullscreen();
            double during = -1.0;
            {
                ProcessFake process;
                process.whileShellRuns = [&] { during = CmdIsFullscreen(); };
                double status = 0;
                CmdShellCommand(DynString("true"), 1.0, 0, &status);
            }
            std::printf("window %d, fullscreen %g, during the command %g, after %g\n", windowed ? 1 : 0, before,
                        during, CmdIsFullscreen());
            std::fflush(stdout);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "window 1, fullscreen 1, during the command 0, after 1\n");
    // Removes DISPLAY only if this test set it.
    if (ownDisplay) unsetenv("DISPLAY");
}
#endif  // PRESS_TESTS_HAVE_WINDOW


// The real process operations, in a child process: no launcher can be found,
// so the program ends with "exit" and status 0, and the at-exit run prints
// the trace a second time without exiting again.
using ProgramEndDeathTest = EngineTest;

TEST_F(ProgramEndDeathTest, RealProcessExitsWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EndProgram exits for real and the atexit handler runs the end a second time, so the trace
    // appears twice.
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the trace is checked on standard error
            std::atexit(EndProgramAtExit);
            EndProgram();
        },
        testing::ExitedWithCode(0), "shutdown(.|\n)*exit\nshutdown(.|\n)*exit\n");
}

// A runtime error ends the real process with status 1, after the report.
TEST_F(ProgramEndDeathTest, RuntimeErrorExitsWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With debug on, the raised error prints its report before the end's trace, and the exit
    // status is 1.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            InstallProgramEnd();
            gSettingDebug = 1;
            RaiseRuntimeError(kErrorBadIndex);
        },
        testing::ExitedWithCode(1), "-End On Line\n9\n-1\n0\n0\n(.|\n)*exit\n");
}

}  // namespace
