// The display object's life: mapping and programming the hardware at Init,
// restoring it at Shutdown; and the processor clock, which is a register of
// the display controller that Init and Shutdown also write.
#include "device/display_device.h"

#include <unistd.h>

#include <cstdio>

#include "device/display_registers.h"
#include "device/upper_memory.h"
#include "platform/hardware.h"

// The single display object; its destructor runs Shutdown when the process's statics are
// destroyed.
DisplayDevice gDisplay;
void* gDisplayRegs = nullptr;
void* gBlitterRegs = nullptr;
// The physical address that blits to the back buffer draw into; Init sets it back to the second
// frame buffer, the one backBuffer maps.
uint32_t gBackBufferPhys = platform::kSecondFrameBufferPhys;
uint32_t gFrontBufferPhys = platform::kFirstFrameBufferPhys;

using namespace display_registers;
using namespace platform::display;
using namespace platform::blitter;

namespace {

uint16_t gSavedOutputControl = 0;
uint16_t gSavedOutputMask = 0;
bool gOutputSaved = false;  // only saved values are ever written back
uint16_t* gSecondFrameBuffer = nullptr;  // mapped once per process

// Maps a physical range through the memory device. On failure it prints the region and address and
// returns null, which Init turns into a false result.
void* MapOrReport(uint32_t physical, uint32_t size, const char* what) {
    void* p = platform::MapPhysical(gMemDeviceFd, physical, size);
    if (p == nullptr) std::printf("Display: cannot map the %s at physical 0x%08X\n", what, physical);
    return p;
}

}  // namespace

DisplayDevice::DisplayDevice() = default;

DisplayDevice::~DisplayDevice() { Shutdown(); }

// Init and Shutdown both call this. backBuffer is only forgotten, because it points at the second
// frame buffer kept mapped for the process; the depth buffer goes back to upper memory.
void DisplayDevice::Release() {
    if (deviceHandle != 0) {
        close(deviceHandle);
        deviceHandle = 0;
    }
    backBuffer = nullptr;
    if (depthBuffer != nullptr) {
        UpperFree(depthBuffer);
        depthBuffer = nullptr;
    }
}

bool DisplayDevice::Init(int32_t newMode, int32_t newWidth, int32_t newHeight, uint8_t newRotated) {
    if (!InitUpperMemory()) {
        std::puts("Display: no upper memory, cannot start");
        return false;
    }
    // Releasing first means a repeated Init frees the previous depth buffer before it allocates a
    // new one.
    Release();
    mode = newMode;
    rotated = newRotated;
    // The multiplication is unsigned, so large sizes wrap instead of overflowing as signed values;
    // 320 by 240 gives 76800 pixels.
    pixelCount = static_cast<int32_t>(static_cast<uint32_t>(newWidth) * static_cast<uint32_t>(newHeight));
    viewWidth = width = newWidth;
    viewHeight = height = newHeight;
    viewX = viewY = 0;
    frontBuffer = nullptr;

    gDisplayRegs = MapOrReport(platform::kDisplayRegsPhys, platform::kDisplayRegsSize, "display registers");
    if (gDisplayRegs == nullptr) return false;
    gBlitterRegs = MapOrReport(platform::kBlitterRegsPhys, platform::kBlitterRegsSize, "blitter registers");
    if (gBlitterRegs == nullptr) return false;
    std::printf("Got blitter at: %p\n", gBlitterRegs);

    // The original output registers are saved before they are changed, so Shutdown can restore
    // them once.
    gSavedOutputControl = ReadReg(kOutputControl);
    gSavedOutputMask = ReadReg(kOutputMask);
    gOutputSaved = true;
    WriteReg(kOutputMask, kOutputMaskAll);
    WriteReg(kOutputControl, static_cast<uint16_t>(ReadReg(kOutputControl) | kOutputEngineBit));

    frontBuffer = static_cast<uint16_t*>(
        MapOrReport(platform::kFirstFrameBufferPhys, platform::kFrameBytes, "first frame buffer"));
    if (frontBuffer == nullptr) return false;
    // The second frame buffer survives Release and later Init calls, so it is mapped only on the
    // first.
    if (gSecondFrameBuffer == nullptr) {
        gSecondFrameBuffer = static_cast<uint16_t*>(
            MapOrReport(platform::kSecondFrameBufferPhys, platform::kFrameBytes, "second frame buffer"));
        if (gSecondFrameBuffer == nullptr) return false;
    }

    WriteReg(kCpuClock, kClock240MHz);
    // Show the first frame buffer.
    WriteReg(kShownLow, static_cast<uint16_t>(platform::kFirstFrameBufferPhys));
    // Each buffer half is copied from the shown half as read back from its register, so both pairs
    // hold the same address.
    WriteReg(kBufferLow, ReadReg(kShownLow));
    WriteReg(kShownHigh, static_cast<uint16_t>(platform::kFirstFrameBufferPhys >> 16));
    WriteReg(kBufferHigh, ReadReg(kShownHigh));
    gBackBufferPhys = platform::kSecondFrameBufferPhys;
    gFrontBufferPhys = platform::kFirstFrameBufferPhys;

    // One first no-op blit runs before any other operation; those all end with FinishBlit's no-op.
    ProgramBlitter({{kDstControl, kDstNoOp},
                    {kDstAddress, platform::kFirstFrameBufferPhys},
                    {kSrcControl, kSrcFirstNoOp},
                    {kPatternControl, kPatternNone},
                    {kSize, BlitSize(8, 1)},
                    {kCommand, kCommandFirstNoOp}});
    StartBlitter();
    WaitBlitterIdle();

    backBuffer = gSecondFrameBuffer;
    ClearBackBuffer();
    std::printf("BackBuffer is %p (virtual)\n", static_cast<void*>(backBuffer));
    // Two bytes per pixel: 76800 pixels take 153600 bytes of upper memory.
    depthBuffer = static_cast<uint16_t*>(UpperMalloc(static_cast<uint32_t>(pixelCount) * 2u));
    return true;
}

void DisplayDevice::GetSize(int32_t& outWidth, int32_t& outHeight) const {
    // Rotation swaps the reported sides: a 320 by 240 display reports 240 by 320.
    outWidth = rotated ? height : width;
    outHeight = rotated ? width : height;
}

void DisplayDevice::Shutdown() {
    Release();
    std::fputs("Cleaning up...", stdout);
    // Registers only once Init has saved them, and once: a program that
    // ends before the screen was set up (or whose start failed before the
    // save) has nothing to restore.
    if (gOutputSaved && gDisplayRegs != nullptr) {
        WriteReg(kOutputControl, gSavedOutputControl);
        WriteReg(kOutputMask, gSavedOutputMask);
        gOutputSaved = false;
    }
    // The blitter is allowed to finish before the clock returns to 200 MHz and upper memory
    // closes.
    if (gBlitterRegs != nullptr) WaitBlitterIdle();
    if (gDisplayRegs != nullptr) WriteReg(kCpuClock, kClock200MHz);
    CloseUpperMemory();
}

void SetCpuClock(uint32_t mhz) {
    // For 200 MHz: 600000000 / 7372800 = 81 steps, and 81 - 8 = 73 goes into the high byte as
    // 0x4900, with kClockLowBits below it.
    const uint64_t steps = uint64_t{mhz} * 3000000u / 7372800u;
    WriteReg(kCpuClock, static_cast<uint16_t>(((steps - 8) & 0xFF) << 8 | kClockLowBits));
}
