/*
 * Brings the engine up in one pass and registers how to take it down. The exit handler is hooked
 * and one release function is installed per shutdown stage before anything is created, so whatever
 * exists when the program ends is released stage by stage. Then the screen, input, sound, network
 * session and 3D context are created, the generator is seeded, the archives are set from the
 * executable's directory, and one frame with a centred loading message is presented. The 3D
 * context is built on the screen, so the screen comes first.
 */
#include "runtime/engine_startup.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "device/display_device.h"
#include "device/input_device.h"
#include "device/sound.h"
#include "engine3d/context3d.h"
#include "files/archive.h"
#include "gfx2d/open_gl_rainbows.h"
#include "net/net_session.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "runtime/executable_dir.h"
#include "runtime/frame.h"
#include "runtime/int_math.h"
#include "runtime/isaac.h"
#include "runtime/program_end.h"
#include "runtime/settings.h"

DynString gAppTitle;
int32_t gCurrentFont = 0;

namespace {

constexpr const char* kLoadingText = "Loading...";
constexpr const char* kDefaultFont = "smalfont.bmp";
constexpr uint64_t kThreadPollNs = 50000;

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

// Stops the session thread under the session's mutex and waits until it says
// it has ended, then deletes the session. Leave packets, sockets and the
// message lists belong to the session layer, which installs its fuller
// release in place of this one.
void ReleaseNetSession() {
    NetSession* session = gNetSession;
    if (session == nullptr) return;
    {
        // The request and each later read of threadRunning take the session mutex. The lock is
        // dropped between polls, which are 50 microseconds apart, so the session side can take it.
        std::lock_guard<std::mutex> lock(session->mutex);
        session->stopRequest = 1;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(session->mutex);
            if (session->threadRunning == 0) break;
        }
        platform::SleepNs(kThreadPollNs);
    }
    // Deleting only after threadRunning reads 0 keeps the session alive while its thread may still
    // use it.
    delete session;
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
    // A PRESS_SEED setting anywhere in the 32-bit range fixes the seed, so a run can be repeated.
    if (const std::optional<uint32_t> fixed = platform::NumberSetting("PRESS_SEED", 0, 0xFFFFFFFFu)) return *fixed;
    // The low bits change from run to run; the milliseconds since 1970 lie
    // far outside 32 bits.
    return static_cast<uint32_t>(static_cast<uint64_t>(intmath::ToInt64(clockMs)));
}

void LoadFontOrBuiltin(const char* fileName, int32_t n) {
    gCurrentFont = n;
    char path[kNameBufferSize];
    // A missing archive, an unresolved name, a missing font slot or a failed load all fall through
    // to the built-in font for slot n.
    if (gDataArchive != nullptr && gDataArchive->ResolveDataFile(fileName, path) != 0) {
        FontRecord* font = gScreen->Font(n);
        if (font != nullptr && font->LoadFile(path, static_cast<int32_t>(gScreen->fontTransparentColour)) != 0) {
            return;
        }
    }
    gScreen->InstallBuiltinFont(n);
}

int32_t StartEngine(int32_t, int32_t, char*, int32_t, const char* title) {
    // Registered first, so the exit handler runs even when setup stops early.
    std::atexit(EndProgramAtExit);
    InstallShutdownSteps();

    gScreen = new OpenGLRainbows;
    // If the screen cannot be set up, start-up stops here and nothing after the screen is created.
    if (gScreen->SetupScreen(gSettingScreenWidth, gSettingScreenHeight, gSettingFrameRate) == 0) return 0;
    gAppTitle.AssignCString(title);
    gInputDevice = new InputDevice;
    gSoundSystem = new SoundSystem;
    gSoundSlots = new SoundSlot[kSoundSlotCount];
    gNetSession = new NetSession;  // its initial values are those of start-up
    gContext3D = new Rainbows3D(gScreen);
    // The seed comes from the screen's clock, so the screen must exist first.
    IsaacSeed(StartupSeed(gScreen->ScreenClockMs()));
    if (gSettingFullscreen != 0) {
        gScreen->EnterFullscreen();
    } else {
        gScreen->LeaveFullscreen();
    }
    gInputDevice->Open();
    gCurrentFont = 0;

    const DynString directory = ChangeToExecutableDirectory();
    gMusicArchive = new ArchiveHandle;
    gDataArchive = new ArchiveHandle;
    SetArchiveFiles(directory, directory);

    gScreen->FreeScreen(0);  // no background: the first frame is cleared
    gDisplay.ClearBackBuffer();
    ResetFrameClocks();
    gScreen->Present();
    gScreen->SetViewport(0, 0, 0, 0);

    const double sw = gScreen->screenWidth;
    const double sh = gScreen->screenHeight;
    // Slot 0 is filled twice; the default font file replaces the first result when it loads, and
    // otherwise the built-in font is installed again.
    LoadFontOrBuiltin("", 0);
    LoadFontOrBuiltin(kDefaultFont, 0);
    int32_t fw = 0, fh = 0;
    gScreen->GetFontSize(gCurrentFont, fw, fh);
    const double textLength = 10.0;  // characters in "Loading..."
    // Centred with the font's cell size: on a 320 x 240 screen with 8 x 8 cells the text starts at
    // (120, 116).
    gScreen->PrintText(gCurrentFont, kLoadingText, static_cast<float>((sw - textLength * fw) * 0.5),
                       static_cast<float>((sh - fh) * 0.5));
    CmdPresentFrame();

    // Clocks are reset again after the loading frame, so frame timing starts from here.
    ResetFrameClocks();
    std::puts("Init OK");
    return 0;
}
