#include "app/program_end.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "app/module_state.h"
#include "gfx2d/open_gl_rainbows.h"
#include "platform/process.h"
#include "runtime/errors.h"
#include "runtime/executable_dir.h"
#include "runtime/int_math.h"
#include "runtime/program_end_flushes.h"
#include "runtime/settings.h"

namespace {

std::array<void (*)(), static_cast<size_t>(ShutdownStage::kCount)> gShutdownSteps{};

bool gStartFailed = false;

}  // namespace

void ResetProgramEndState() {
    gShutdownSteps.fill(nullptr);
    gStartFailed = false;
}

namespace {

// The launcher, tried in order: the file executed and its argument 0.
struct Launcher {
    const char* file;
    const char* argv0;
};
constexpr Launcher kLaunchers[] = {
    {"gp2xmenu.pge", "gp2xmenu.gpe"},
    {"gp2xmenu.pgu", "gp2xmenu.gpu"},
    {"gp2xmenu", "gp2xmenu"},
};
constexpr Launcher kSystemLauncher = {"gp2xmenu", "gp2xmenu"};
constexpr const char* kSystemLauncherDir = "/usr/gp2x";

// Output still buffered when the process is replaced would be lost.
void ExecFlushed(const Launcher& launcher) {
    std::fflush(stdout);
    platform::Process().Exec(launcher.file, launcher.argv0);
}

void PrintEndReport() {
    const ErrorRecord& r = gErrorRecord;
    std::puts("-End On Line");
    std::printf("%d\n", static_cast<int>(intmath::ToInt32(r.errorNumber)));
    std::printf("%d\n", static_cast<int>(intmath::WrapSub(intmath::ToInt32(r.lineAtError), 1)));
    std::printf("%d\n", static_cast<int>(intmath::ToInt32(r.currentLine)));
    std::printf("%d\n", static_cast<int>(intmath::ToInt32(r.currentModule)));
}

// Everything of program end up to the final exit; returns only when no
// launcher replaced the process.
void RunProgramEnd() {
    ShutdownEngine();
    RunProgramEndFlushes();
    if (gSettingDebug != 0) PrintEndReport();
    ChangeToExecutableDirectory();
    platform::Process().Sync();
    for (const Launcher& launcher : kLaunchers) ExecFlushed(launcher);
    ChangeDirectoryReported(kSystemLauncherDir);
    ExecFlushed(kSystemLauncher);
    std::puts("exit");
    std::fflush(stdout);
}

// The terminate handler: a std::bad_alloc ends the program as memory running
// out does; anything else, or a second failure while ending, aborts as
// before.
void EndOnUncaughtException() {
    static bool ending = false;
    if (!ending) {
        ending = true;
        try {
            if (const std::exception_ptr uncaught = std::current_exception()) std::rethrow_exception(uncaught);
        } catch (const std::bad_alloc&) {
            RaiseOutOfMemory();
        } catch (...) {
        }
    }
    std::abort();
}

}  // namespace

void EndProgram() {
    RunProgramEnd();
    // A script or a test sees a runtime error or a failed start in the
    // exit status.
    platform::Process().Exit(gErrorRecord.errorNumber != 0.0 || gStartFailed ? 1 : 0);
    std::abort();  // only a broken Exit override comes back
}

void EndProgramAfterFailedStart() {
    gStartFailed = true;
    EndProgram();
}

void EndProgramAtExit() { RunProgramEnd(); }

void InstallProgramEnd() {
    SetProgramEndHook(EndProgram);
    std::atexit(EndProgramAtExit);
    std::set_terminate(EndOnUncaughtException);
}


void ShutdownEngine() {
    std::puts("shutdown");
    std::fflush(stdout);
    for (void (*release)() : gShutdownSteps) {
        if (release != nullptr) release();
    }
}

void SetShutdownStep(ShutdownStage stage, void (*release)()) {
    gShutdownSteps[static_cast<size_t>(stage)] = release;
}

double CmdEnd() {
    RecordRuntimeError(kErrorNormalEnd);
    EndProgram();
}

void CmdExecProgram(const DynString& path) {
    ShutdownEngine();
    RunProgramEndFlushes();
    ExecFlushed(Launcher{path.CStr(), path.CStr()});
    std::printf("failed to call: %s\n", path.CStr());
    CmdEnd();
}

double CmdShellCommand(const DynString& command, double wait, double /*ignored*/, double* status) {
    const bool wasFullscreen = gScreen != nullptr && gScreen->fullscreen != 0;
    if (gScreen != nullptr) gScreen->LeaveFullscreen();
    DynString text(command);
    if (wait == 0.0) text.AppendCString(" &");
    *status = static_cast<double>(platform::Process().RunShell(text.CStr()));
    if (wasFullscreen) gScreen->EnterFullscreen();
    return 1.0;
}
