#include "app/frame.h"

#include <cmath>

#include "app/module_state.h"
#include "app/program_end.h"
#include "device/display_device.h"
#include "device/input_commands.h"
#include "device/input_device.h"
#include "engine3d/context3d.h"
#include "gfx2d/open_gl_rainbows.h"
#include "platform/clock.h"
#include "runtime/int_math.h"

double gFrameTimeMs = 0.0;
double gPrevFrameTimeMs = 0.0;
double gTimerBaseMs = 0.0;

void ResetFrameState() { gFrameTimeMs = gPrevFrameTimeMs = gTimerBaseMs = 0.0; }

double ScreenClockNow() { return gScreen != nullptr ? gScreen->ScreenClockMs() : platform::WallClockMs(); }

void ResetFrameClocks() { gFrameTimeMs = gTimerBaseMs = gPrevFrameTimeMs = ScreenClockNow(); }

void CmdPresentFrame() {
    gPrevFrameTimeMs = gFrameTimeMs;
    gFrameTimeMs = ScreenClockNow();
    if (gInputDevice != nullptr) {
        gInputDevice->PollButtons();
        gInputDevice->polledFlag = 1;
        // Held, it ends the program before this frame is shown.
        if (gExitComboEnabled != 0 && ExitComboDown(ReadJoystickState())) CmdEnd();
    }
    if (gContext3D != nullptr) gContext3D->SetFrameFlag(0);
    if (gScreen == nullptr) return;
    // A request to end from outside (the window closed) ends the program
    // here, between frames, as the exit combination does.
    if (gScreen->PumpEvents() == 0) CmdEnd();
    if (gScreen->Present() == 0.0) CmdEnd();
    gDisplay.SetAlphaMode(0);
    gScreen->alphaFactor = 1.0f;
    gScreen->DrawScreen(0);
    gScreen->SetViewport(0, 0, 0, 0);
    CmdSetTextureParam(0.0);
}

double CmdFrameDuration() {
    const double duration = gFrameTimeMs - gPrevFrameTimeMs;
    return duration > 0.0 ? duration : 1.0;
}

double CmdElapsedMs() { return ScreenClockNow() - gTimerBaseMs; }

void CmdBusyWait(double ms) {
    if (!(ms > 0.0)) return;
    const uint32_t start = platform::TicksMs();
    // Unsigned difference: right across the 32-bit wrap of the tick count.
    while (static_cast<double>(platform::TicksMs() - start) < ms) {
    }
}

void CmdSleep(double ms) { platform::SleepMs(intmath::ToUint32Clamped(ms)); }
