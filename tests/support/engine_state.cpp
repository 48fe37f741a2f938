/*
 * Resets the engine's globals through one helper per layer, each writing its own globals and
 * calling that layer's reset or close functions; ResetEngineState runs them in a fixed order from
 * platform up to application, and they pass nothing to one another.
 */
#include "support/engine_state.h"

#include "app/frame.h"
#include "app/program_end.h"
#include "device/display_device.h"
#include "device/input_commands.h"
#include "device/input_device.h"
#include "device/sound.h"
#include "device/upper_memory.h"
#include "engine3d/context3d.h"
#include "files/archive.h"
#include "files/file_channel.h"
#include "files/ini_file.h"
#include "files/line_data.h"
#include "gfx2d/commands_2d.h"
#include "gfx2d/open_gl_rainbows.h"
#include "net/net_session.h"
#include "platform/clock.h"
#include "platform/pc/emulator.h"
#include "platform/pc/input_emulation.h"
#include "platform/touch_calibration.h"
#include "runtime/errors.h"
#include "runtime/external_libraries.h"
#include "runtime/settings.h"
#include "softgl/soft_gl_state.h"

namespace {

// The emulated handheld back at power-on. Its first use in a process also
// picks the clock for the frontend; the clock in use is kept.
void ResetPlatform() {
    // Read before Reset so the clock choice survives it: a real clock is put back afterwards, and
    // a virtual one is left as Reset leaves it.
    const bool virtualClock = platform::IsVirtualClock();
    platform::pc::EmulatedMachine& machine = platform::pc::Machine();
    machine.Reset();
    machine.SetRegisterLogging(false);
    platform::pc::ResetInputEmulation();
    if (!virtualClock) platform::UseRealClock();
}

void ResetRuntime() {
    gErrorRecord = {0.0, 0.0, 0.0, 0.0};
    SetProgramEndHook(EndProgram);
    gSettingScreenWidth = gSettingScreenHeight = gSettingFrameRate = 0;
    gSettingFullscreen = gSettingDebug = gSettingInputFlag = gSettingScreenOption = 0;
    CloseExternalLibraries();
}

void ResetFiles() {
    gDataArchive = nullptr;
    gMusicArchive = nullptr;
    SetExtractDirectory(nullptr);
    // The documents are dropped unsaved: a reset writes no files.
    gIniFile.dirty = 0;
    DynString none;
    gIniFile.Load(none);
    gLineDataFile.dirty = 0;
    gLineDataFile.Select(nullptr);
    CloseChannelsAtExit();
}

void ResetDevice() {
    // Closing upper memory drops every buffer in it: the next open starts
    // from an empty block table.
    CloseUpperMemory();
    DisplayDevice& display = gDisplay;
    display.SetAlphaMode(0);
    display.frontBuffer = display.backBuffer = display.depthBuffer = nullptr;
    display.width = display.height = display.pixelCount = 0;
    display.viewX = display.viewY = display.viewWidth = display.viewHeight = 0;
    gInputDevice = nullptr;
    gExitComboEnabled = 1;
    ResetInputModuleState();
    // Touch calibration and the pointer's screen size go back to their defaults, so a test that
    // recalibrates leaves no offset for the next.
    gTouchCalibration = kDefaultTouchCalibration;
    SetPointerScreenSize(kDefaultPointerScreenWidth, kDefaultPointerScreenHeight);
    gSoundSystem = nullptr;
    gSoundSlots = nullptr;
}

void ResetSoftGl() {
    // Soft GL is detached from any buffer first; the depth is zeroed before GlLoadIdentity so the
    // identity lands at the bottom of the matrix stack, whatever depth a test left pushed.
    GlReset(nullptr, nullptr, 0, 0);
    GlBindTexture(nullptr, 0, 0);
    GlCullFace(kGlFront);
    gSoftGl.stackDepth = 0;
    GlLoadIdentity();
}

void ResetFeatures() {
    gScreen = nullptr;
    gBoundTexture = -1;
    gCurrentFont = 0;
    gContext3D = nullptr;
    gBuildSlot = -1;
    gTextureSelection3D[0] = gTextureSelection3D[1] = -1;
    gTextureSelection3D[2] = 0;
    gCullSign = 0;
    gNetSession = nullptr;
}

void ResetApplication() {
    // Every stage from 0 up to kCount less one gets a null step, so no shutdown callback a test
    // installed runs later.
    for (int32_t stage = 0; stage < static_cast<int32_t>(ShutdownStage::kCount); ++stage) {
        SetShutdownStep(static_cast<ShutdownStage>(stage), nullptr);
    }
    // All three frame times start at zero, as in a fresh process.
    gFrameTimeMs = gPrevFrameTimeMs = gTimerBaseMs = 0.0;
}

}  // namespace

void ResetEngineState() {
    ResetPlatform();
    ResetRuntime();
    ResetFiles();
    ResetDevice();
    ResetSoftGl();
    ResetFeatures();
    ResetApplication();
}
