#include "app/engine_startup.h"

#include <cstdio>

#include "app/frame.h"
#include "app/module_state.h"
#include "app/program_end.h"
#include "device/input_device.h"
#include "device/sound.h"
#include "engine3d/context3d.h"
#include "files/archive.h"
#include "gfx2d/commands_2d.h"
#include "gfx2d/open_gl_rainbows.h"
#include "net/net_session.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "runtime/executable_dir.h"
#include "runtime/int_math.h"
#include "runtime/isaac.h"
#include "runtime/settings.h"

DynString gAppTitle;

void ResetEngineStartupState() { gAppTitle = DynString(); }

namespace {

constexpr const char* kLoadingText = "Loading...";
constexpr const char* kDefaultFont = "smalfont.bmp";

void ReleaseMusic() { CmdStopMusic(); }

void ReleaseScreen() {
    delete gScreen;
    gScreen = nullptr;
}

void ReleaseInputDevice() {
    if (gInputDevice == nullptr) return;
    gInputDevice->Close();
    delete gInputDevice;
    gInputDevice = nullptr;
}

void ReleaseSoundSlots() {
    if (gSoundSlots == nullptr) return;
    for (int32_t i = kSoundSlotCount - 1; i >= 0; --i) gSoundSlots[i].Free();
    delete[] gSoundSlots;
    gSoundSlots = nullptr;
}

void ReleaseSoundSystem() {
    if (gSoundSystem == nullptr) return;
    gSoundSystem->Close();
    delete gSoundSystem;
    gSoundSystem = nullptr;
}

// Deleting the session ends it: leave frames for its players, the session
// thread stopped and joined, its sockets closed.
void ReleaseNetSession() {
    delete gNetSession;
    gNetSession = nullptr;
}

void ReleaseArchive(ArchiveHandle*& handle) {
    if (handle == nullptr) return;
    handle->Reset();
    delete handle;
    handle = nullptr;
}

void ReleaseArchives() {
    ReleaseArchive(gMusicArchive);
    ReleaseArchive(gDataArchive);
}

void InstallShutdownSteps() {
    SetShutdownStep(ShutdownStage::kMusic, ReleaseMusic);
    SetShutdownStep(ShutdownStage::kScreen, ReleaseScreen);
    SetShutdownStep(ShutdownStage::kInputDevice, ReleaseInputDevice);
    SetShutdownStep(ShutdownStage::kSoundSlots, ReleaseSoundSlots);
    SetShutdownStep(ShutdownStage::kSoundSystem, ReleaseSoundSystem);
    SetShutdownStep(ShutdownStage::kNetSession, ReleaseNetSession);
    SetShutdownStep(ShutdownStage::kArchives, ReleaseArchives);
}

}  // namespace

uint32_t StartupSeed(double clockMs) {
    if (const std::optional<uint32_t> fixed = platform::NumberSetting("PRESS_SEED", 0, 0xFFFFFFFFu)) return *fixed;
    // The low bits change from run to run; the milliseconds since 1970 lie
    // far outside 32 bits.
    return static_cast<uint32_t>(static_cast<uint64_t>(intmath::ToInt64(clockMs)));
}

int32_t StartEngine(int32_t, int32_t, char*, int32_t, const char* title) {
    InstallProgramEnd();
    InstallShutdownSteps();

    gScreen = new OpenGLRainbows;
    if (gScreen->SetupScreen(gSettingScreenWidth, gSettingScreenHeight, gSettingFrameRate) == 0) {
        // Nothing after this could work without a display: the program ends
        // here rather than run on with engine objects never made.
        std::printf("%s cannot start: the display could not be set up\n", title);
        EndProgramAfterFailedStart();
    }
    gAppTitle.AssignCString(title);
    gInputDevice = new InputDevice;
    gSoundSystem = new SoundSystem;
    gSoundSlots = new SoundSlot[kSoundSlotCount];
    gNetSession = new NetSession;  // its initial values are those of start-up
    gContext3D = new Rainbows3D(gScreen);
    IsaacSeed(StartupSeed(gScreen->ScreenClockMs()));
    if (gSettingFullscreen != 0) {
        gScreen->EnterFullscreen();
    } else {
        gScreen->LeaveFullscreen();
    }
    gInputDevice->Open();
    gInputDevice->inputFlag = gSettingInputFlag != 0 ? 0 : 1;
    gCurrentFont = 0;

    // The assets lie beside the program: without its folder every one of
    // them would be missing and the games would run on black screens.
    bool directoryFound = false;
    const DynString directory = FindExecutableDirectory(&directoryFound);
    if (!directoryFound) {
        std::printf("%s cannot start: the program's folder could not be found\n", title);
        EndProgramAfterFailedStart();
    }
    ChangeDirectoryReported(directory.CStr());
    gMusicArchive = new ArchiveHandle;
    gDataArchive = new ArchiveHandle;
    SetArchiveFiles(directory, directory);

    CmdClearScreen();
    ResetFrameClocks();
    gScreen->Present();
    gScreen->SetViewport(0, 0, 0, 0);

    double sw = 0, sh = 0;
    CmdGetScreenSize(&sw, &sh);
    CmdLoadFont(DynString(""), 0);  // an empty name never resolves: the built-in font
    CmdLoadFont(DynString(kDefaultFont), 0);
    double fw = 0, fh = 0;
    CmdGetFontSize(&fw, &fh);
    const double textLength = 10.0;  // characters in "Loading..."
    CmdPrintText(DynString(kLoadingText), (sw - textLength * fw) * 0.5, (sh - fh) * 0.5);
    CmdPresentFrame();

    ResetFrameClocks();
    std::puts("Init OK");
    return 0;
}
