// Start-up cost as a user sees it, beside a program that only loads the same
// libraries, and the cost of one empty frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/frame.h"
#include "device/display_device.h"
#include "device/upper_memory.h"
#include "gfx2d/open_gl_rainbows.h"
#include "platform/clock.h"
#include "platform/pc/emulator.h"
#include "tests/support/child_process.h"

#include "cpu_clock.h"

// The built program, headless on virtual time, from exec to exit. With the
// exit combination held from 0 ms it ends at its first frame of its own (the
// "Loading..." frame, which it does not show): exec, engine up, first
// present, shutdown. Pressed at 3000 ms of virtual time it ends on the title
// screen, whose pictures it has loaded by then.
static void BM_PressoramaExecToExit(benchmark::State& state) {
    const std::string script = std::to_string(state.range(0)) + " press exit\n";
    for (auto _ : state) {
        HeadlessRun run;
        run.SetEnvironment("PRESS_CAPTURE_DIR", std::nullopt);
        run.SetInputScript(script);
        const ChildResult r = run.Run(PRESSORAMA_PATH);
        if (r.status != 0) state.SkipWithError("pressorama failed");
    }
}
BENCHMARK(BM_PressoramaExecToExit)->Arg(0)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// The program's start and the program that does nothing beside it, each run
// as a child process with the exit combination held from 0 ms.
struct StartupPair {
    HeadlessRun run;
    StartupPair() {
        run.SetEnvironment("PRESS_CAPTURE_DIR", std::nullopt);
        run.SetInputScript("0 press exit\n");
    }
};

// Instructions of one run under callgrind: the total it reports; 0 when
// valgrind is missing or the run failed.
double CallgrindInstructions(HeadlessRun& run, const std::string& program) {
    const ChildResult r = run.Run("/usr/bin/valgrind", {"--tool=callgrind", "--callgrind-out-file=/dev/null", program}, 120.0);
    const size_t at = r.output.find("Collected : ");
    return r.status == 0 && at != std::string::npos ? std::strtod(r.output.c_str() + at + 12, nullptr) : 0.0;
}

}  // namespace

// Exec to exit of the program beside the empty program linked with the same
// libraries, 20 runs each, interleaved: the medians of the wall time and of
// the child's processor time (user and system), and their ratios. The goal
// is a wall-time ratio of at most 1.2.
static void BM_StartupBesideEmptyProgram(benchmark::State& state) {
    constexpr int32_t kRuns = 20;
    StartupPair pair;
    std::vector<double> programWall, emptyWall, programCpu, emptyCpu;
    for (auto _ : state) {
        for (int32_t i = 0; i < kRuns; ++i) {
            for (const bool program : {true, false}) {
                const double start = ElapsedSeconds();
                const ChildResult r = pair.run.Run(program ? PRESSORAMA_PATH : EMPTY_PROGRAM_PATH);
                const double wall = ElapsedSeconds() - start;
                if (r.status != 0) state.SkipWithError(program ? "pressorama failed" : "the empty program failed");
                (program ? programWall : emptyWall).push_back(wall * 1e3);
                (program ? programCpu : emptyCpu).push_back(r.cpuSeconds * 1e3);
            }
        }
    }
    state.counters["program_ms"] = Median(programWall);
    state.counters["empty_ms"] = Median(emptyWall);
    state.counters["ratio"] = Median(programWall) / Median(emptyWall);
    state.counters["program_cpu_ms"] = Median(programCpu);
    state.counters["empty_cpu_ms"] = Median(emptyCpu);
    state.counters["cpu_ratio"] = Median(programCpu) / Median(emptyCpu);
}
BENCHMARK(BM_StartupBesideEmptyProgram)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two programs under callgrind: their instructions from exec to
// exit (millions), and the program's own part, what it executes beyond what
// loading the same libraries costs (the empty program's count). The goal for
// that part is at most 3 million. Skipped without valgrind.
static void BM_StartupInstructions(benchmark::State& state) {
    StartupPair pair;
    double program = 0, empty = 0;
    for (auto _ : state) {
        program = CallgrindInstructions(pair.run, PRESSORAMA_PATH);
        empty = CallgrindInstructions(pair.run, EMPTY_PROGRAM_PATH);
    }
    if (program == 0 || empty == 0) {
        state.SkipWithError("no valgrind, or a run under it failed");
        return;
    }
    state.counters["program_Minstr"] = program / 1e6;
    state.counters["empty_Minstr"] = empty / 1e6;
    state.counters["own_Minstr"] = (program - empty) / 1e6;
}
BENCHMARK(BM_StartupInstructions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// Making the screen object, once the largest step of start-up: its sprite
// slots and fonts are made on first use, so it costs next to nothing.
static void BM_ScreenObjectConstruction(benchmark::State& state) {
    for (auto _ : state) {
        auto screen = std::make_unique<OpenGLRainbows>();
        benchmark::DoNotOptimize(screen.get());
    }
}
BENCHMARK(BM_ScreenObjectConstruction)->Unit(benchmark::kMillisecond);
