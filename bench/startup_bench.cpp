// Start-up cost as a user sees it, and the cost of one empty frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/frame.h"
#include "device/display_device.h"
#include "device/upper_memory.h"
#include "gfx2d/open_gl_rainbows.h"
#include "platform/clock.h"
#include "platform/pc/emulator.h"
#include "tests/support/child_process.h"

// The built program, headless on virtual time: exec to exit. With the exit
// combination held from the start it ends at its first presented frame of
// its own (the "Loading..." frame, which it does not show), so that run is
// exec -> engine up -> first present -> shutdown.
static void BM_PressoramaExecToExit(benchmark::State& state) {
    const bool exitAtFirstFrame = state.range(0) != 0;
    for (auto _ : state) {
        HeadlessRun run;
        run.SetEnvironment("PRESS_CAPTURE_DIR", std::nullopt);
        if (exitAtFirstFrame) run.SetInputScript("0 press exit\n");
        const ChildResult r = run.Run(PRESSORAMA_PATH);
        if (r.status != 0) state.SkipWithError("pressorama failed");
    }
}
BENCHMARK(BM_PressoramaExecToExit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One CmdPresentFrame with nothing drawn and the limiter as good as off (a
// period of a microsecond), on virtual time so the vertical sync does not
// wait: flip, clear, depth reset and the state resets.
static void BM_EmptyPresentFrame(benchmark::State& state) {
    platform::UseVirtualClock();
    platform::pc::Machine().Reset();
    CloseUpperMemory();
    // The set-up trace would land in the report.
    std::fflush(stdout);
    const int savedStdout = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    auto screen = std::make_unique<OpenGLRainbows>();
    gScreen = screen.get();
    screen->SetupScreen(320, 240, 1000000);
    std::fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    close(devNull);
    for (auto _ : state) CmdPresentFrame();
    gScreen = nullptr;
    screen.reset();
}
BENCHMARK(BM_EmptyPresentFrame);

// The largest single step of start-up: making the screen object with all its
// slots (65,536 sprites and their sizes, 16 screens, 32 fonts).
static void BM_ScreenObjectConstruction(benchmark::State& state) {
    for (auto _ : state) {
        auto screen = std::make_unique<OpenGLRainbows>();
        benchmark::DoNotOptimize(screen.get());
    }
}
BENCHMARK(BM_ScreenObjectConstruction)->Unit(benchmark::kMillisecond);
