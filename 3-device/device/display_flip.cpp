// Showing the back buffer: the flip at vertical sync and the two variants
// that swap at once.

#include <utility>

#include "device/display_device.h"
#include "device/display_registers.h"
#include "device/sync_pulse.h"

using namespace display_registers;
using namespace platform::display;

void DisplayDevice::SwapAndShow() {
    std::swap(gBackBufferPhys, gFrontBufferPhys);
    std::swap(backBuffer, frontBuffer);
    WriteReg(kShownLow, static_cast<uint16_t>(gFrontBufferPhys));
    WriteReg(kShownHigh, static_cast<uint16_t>(gFrontBufferPhys >> 16));
}

void DisplayDevice::SwapAndShowUnlessFirstShown() {
    if (gFrontBufferPhys != platform::kFirstFrameBufferPhys) SwapAndShow();
}

void DisplayDevice::Flip() {
    std::swap(gBackBufferPhys, gFrontBufferPhys);
    std::swap(backBuffer, frontBuffer);
    WaitBlitterIdle();
    if (ReadReg(kStatus) & kVsyncBit) {
        while (ReadReg(kStatus) & kVsyncBit) {
        }
    }
    {
        // The sound thread is kept off the processor around the pulse
        // until the frame is presented (device/sync_pulse.h).
        SyncPulseWait wait(gSyncPulseTimes, SyncPulseHooks());
        while (!(ReadReg(kStatus) & kVsyncBit)) wait.Poll();
        wait.Risen();
        WriteReg(kShownLow, static_cast<uint16_t>(gFrontBufferPhys));
        WriteReg(kShownHigh, static_cast<uint16_t>(gFrontBufferPhys >> 16));
    }
    writer = WritePixelCopy;
    alphaMode = 0;
}
