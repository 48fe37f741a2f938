#include "device/display_device.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "device/module_state.h"
#include "device/upper_memory.h"
#include "platform/hardware.h"

DisplayDevice gDisplay;
void* gDisplayRegs = nullptr;
void* gBlitterRegs = nullptr;
uint32_t gBackBufferPhys = platform::kSecondFrameBufferPhys;
uint32_t gFrontBufferPhys = platform::kFirstFrameBufferPhys;

using namespace platform::display;
using namespace platform::blitter;

namespace {

constexpr uint32_t kRowBytes = platform::kFrameRowBytes;  // the blitter paths assume a 320-pixel surface

uint16_t gSavedOutputControl = 0;
uint16_t gSavedOutputMask = 0;
bool gOutputSaved = false;  // only saved values are ever written back
uint16_t* gSecondFrameBuffer = nullptr;  // mapped once per process

}  // namespace

void ResetDisplayDeviceState() {
    // Field by field: a fresh record would shut the device down when it goes.
    DisplayDevice& display = gDisplay;
    display.mode = 0;
    display.rotated = 1;
    display.SetAlphaMode(0);
    display.frontBuffer = display.backBuffer = display.depthBuffer = nullptr;
    display.deviceHandle = 0;
    display.width = display.height = display.pixelCount = 0;
    display.viewX = display.viewY = display.viewWidth = display.viewHeight = 0;
    gDisplayRegs = gBlitterRegs = nullptr;
    gBackBufferPhys = platform::kSecondFrameBufferPhys;
    gFrontBufferPhys = platform::kFirstFrameBufferPhys;
    gSavedOutputControl = gSavedOutputMask = 0;
    gOutputSaved = false;
}

namespace {

uint16_t ReadReg(uint32_t offset) { return platform::ReadDisplayReg(gDisplayRegs, offset); }
void WriteReg(uint32_t offset, uint16_t value) { platform::WriteDisplayReg(gDisplayRegs, offset, value); }

struct BlitWrite {
    uint32_t offset;
    uint32_t value;
};

void ProgramBlitter(std::initializer_list<BlitWrite> writes) {
    for (const BlitWrite& w : writes) platform::WriteBlitterReg(gBlitterRegs, w.offset, w.value);
}
void WaitBlitterIdle() {
    while (platform::ReadBlitterReg(gBlitterRegs, kStart) & kBusyBit) {
    }
}
void StartBlitter() { platform::WriteBlitterReg(gBlitterRegs, kStart, kGo); }

// Every operation: program it, wait, start, wait, then the finishing no-op.
void RunBlit(std::initializer_list<BlitWrite> writes) {
    ProgramBlitter(writes);
    WaitBlitterIdle();
    StartBlitter();
    WaitBlitterIdle();
    FinishBlit();
}

// A pixel's address rounded down to the 32-bit word, and the control bit
// that selects the word's second half. The bit follows the address itself,
// not the parity of x: on a row whose length is 2 mod 4 bytes (an
// odd-width sprite) every other row starts in the middle of a word.
struct BlitPlace {
    uint32_t address;
    uint32_t oddBit;
};
BlitPlace Place(uint32_t base, int32_t x, int32_t y, int32_t stride) {
    uint32_t a = base + static_cast<uint32_t>(y) * static_cast<uint32_t>(stride) + static_cast<uint32_t>(x) * 2u;
    return {a & ~3u, (a & 2u) ? kOddPixel : 0u};
}
uint32_t BlitSize(int32_t w, int32_t h) { return static_cast<uint32_t>(w) | static_cast<uint32_t>(h) << 16; }

void* MapOrReport(uint32_t physical, uint32_t size, const char* what) {
    void* p = platform::MapPhysical(gMemDeviceFd, physical, size);
    if (p == nullptr) std::printf("Display: cannot map the %s at physical 0x%08X\n", what, physical);
    return p;
}

void CopyKeyedOrPlain(uint32_t command, uint32_t srcPhys, int32_t srcX, int32_t srcY, int32_t srcStride, int32_t x,
                      int32_t y, int32_t w, int32_t h) {
    BlitPlace dst = Place(gBackBufferPhys, x, y, static_cast<int32_t>(kRowBytes));
    BlitPlace src = Place(srcPhys, srcX, srcY, srcStride);
    RunBlit({{kDstControl, kDstPlain + dst.oddBit},
             {kDstAddress, dst.address},
             {kDstStride, kRowBytes},
             {kSrcControl, kSrcCopy + src.oddBit},
             {kSrcAddress, src.address},
             {kSrcStride, static_cast<uint32_t>(srcStride)},
             {kPatternControl, kPatternNone},
             {kSize, BlitSize(w, h)},
             {kCommand, command}});
}

// Blending, channel by channel under its mask, in unsigned 32-bit arithmetic.
constexpr uint32_t kChannelMasks[] = {0xF800, 0x07E0, 0x001F};

}  // namespace

void WritePixelCopy(uint16_t* destination, uint16_t colour) { *destination = colour; }

void WritePixelAlpha(uint16_t* destination, uint16_t colour) {
    const uint32_t source = static_cast<uint32_t>(-gDisplay.alphaMode);
    const uint32_t keep = static_cast<uint32_t>(256 + gDisplay.alphaMode);
    uint32_t out = 0;
    for (uint32_t m : kChannelMasks) out |= ((((colour & m) * source) >> 8) + (((*destination & m) * keep) >> 8)) & m;
    *destination = static_cast<uint16_t>(out);
}

void WritePixelAdditive(uint16_t* destination, uint16_t colour) {
    const uint32_t amount = static_cast<uint32_t>(gDisplay.alphaMode);
    uint32_t out = 0;
    for (uint32_t m : kChannelMasks) {
        uint32_t t = (*destination & m) + (((colour & m) * amount) >> 8);
        out |= t > m ? m : (t & m);
    }
    *destination = static_cast<uint16_t>(out);
}

DisplayDevice::DisplayDevice() = default;

DisplayDevice::~DisplayDevice() { Shutdown(); }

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
    Release();
    mode = newMode;
    rotated = newRotated;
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

    gSavedOutputControl = ReadReg(kOutputControl);
    gSavedOutputMask = ReadReg(kOutputMask);
    gOutputSaved = true;
    WriteReg(kOutputMask, kOutputMaskAll);
    WriteReg(kOutputControl, static_cast<uint16_t>(ReadReg(kOutputControl) | kOutputEngineBit));

    frontBuffer = static_cast<uint16_t*>(
        MapOrReport(platform::kFirstFrameBufferPhys, platform::kFrameBytes, "first frame buffer"));
    if (frontBuffer == nullptr) return false;
    if (gSecondFrameBuffer == nullptr) {
        gSecondFrameBuffer = static_cast<uint16_t*>(
            MapOrReport(platform::kSecondFrameBufferPhys, platform::kFrameBytes, "second frame buffer"));
        if (gSecondFrameBuffer == nullptr) return false;
    }

    WriteReg(kCpuClock, kClock240MHz);
    // Show the first frame buffer.
    WriteReg(kShownLow, static_cast<uint16_t>(platform::kFirstFrameBufferPhys));
    WriteReg(kBufferLow, ReadReg(kShownLow));
    WriteReg(kShownHigh, static_cast<uint16_t>(platform::kFirstFrameBufferPhys >> 16));
    WriteReg(kBufferHigh, ReadReg(kShownHigh));
    gBackBufferPhys = platform::kSecondFrameBufferPhys;
    gFrontBufferPhys = platform::kFirstFrameBufferPhys;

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
    depthBuffer = static_cast<uint16_t*>(UpperMalloc(static_cast<uint32_t>(pixelCount) * 2u));
    return true;
}

void FinishBlit() {
    WaitBlitterIdle();
    ProgramBlitter({{kDstControl, kDstNoOp},
                    {kDstAddress, platform::kFirstFrameBufferPhys},
                    {kDstStride, 4},
                    {kSrcControl, kSrcFinishNoOp},
                    {kPatternControl, kPatternSolid},
                    {kForeground, 0xFFFFFFFF},
                    {kBackground, 0xFFFFFFFF},
                    {kSize, BlitSize(32, 1)},
                    {kCommand, kCommandFinishNoOp}});
    StartBlitter();
    WaitBlitterIdle();
}

void DisplayDevice::ClearBackBuffer() {
    RunBlit({{kDstControl, kDstPlain},
             {kDstAddress, gBackBufferPhys},
             {kDstStride, kRowBytes},
             {kPatternControl, kPatternSolid},
             {kForeground, 0},
             {kBackground, 0},
             {kSize, BlitSize(320, 240)},
             {kCommand, kCommandClear}});
}

void DisplayDevice::BlitFillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
    BlitPlace dst = Place(gBackBufferPhys, x, y, static_cast<int32_t>(kRowBytes));
    RunBlit({{kDstControl, kDstPlain + dst.oddBit},
             {kDstAddress, dst.address},
             {kDstStride, kRowBytes},
             {kSrcControl, kSrcNone},
             {kPatternControl, kPatternSolid},
             {kForeground, colour},
             {kBackground, colour},
             {kSize, BlitSize(w, h)},
             {kCommand, kCommandFill}});
}

void DisplayDevice::BlitCopy(uint32_t srcPhys, int32_t srcX, int32_t srcY, int32_t srcStride, int32_t x, int32_t y,
                             int32_t w, int32_t h) {
    CopyKeyedOrPlain(kCommandCopy, srcPhys, srcX, srcY, srcStride, x, y, w, h);
}

void DisplayDevice::BlitCopyKeyed(uint32_t srcPhys, int32_t srcX, int32_t srcY, int32_t srcStride, int32_t x,
                                  int32_t y, int32_t w, int32_t h, uint16_t key) {
    CopyKeyedOrPlain(kCommandCopyKeyed | static_cast<uint32_t>(key) << 16, srcPhys, srcX, srcY, srcStride, x, y, w, h);
}

void DisplayDevice::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
    if (width == 0 || height == 0) return;
    // 64-bit: extreme arguments must clip, not overflow.
    int64_t fx = x, fy = y, fw = w, fh = h;
    if (fw < 0) {
        fx += fw;
        fw = -fw;
    }
    if (fh < 0) {
        fy += fh;
        fh = -fh;
    }
    if (fx < 0) {
        fw += fx;
        fx = 0;
    }
    if (fy < 0) {
        fh += fy;
        fy = 0;
    }
    const int64_t left = viewX + fx, top = viewY + fy;
    fw = std::min<int64_t>(fw, int64_t{viewX} + viewWidth - left);
    fh = std::min<int64_t>(fh, int64_t{viewY} + viewHeight - top);
    if (fw <= 0 || fh <= 0) return;
    if (alphaMode == 0) {
        BlitFillRect(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(fw),
                     static_cast<int32_t>(fh), colour);
        return;
    }
    for (int64_t row = top; row < top + fh; ++row) {
        uint16_t* p = backBuffer + row * width + left;
        for (int64_t i = 0; i < fw; ++i) writer(p + i, colour);
    }
}

void DisplayDevice::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour) {
    auto plot = [&](int64_t px, int64_t py) {
        const int64_t sx = px + viewX, sy = py + viewY;
        if (sx < 0 || sx >= width || sy < 0 || sy >= height || backBuffer == nullptr) return;
        writer(backBuffer + sy * width + sx, colour);
    };
    const int64_t dx = std::abs(int64_t{x2} - x1), dy = std::abs(int64_t{y2} - y1);
    if (dx == 0 && dy == 0) {
        plot(x1, y1);
        return;
    }
    // Walk the longer axis one pixel at a time; the other steps whenever the
    // error turns positive (the steeper case takes dy >= dx).
    int64_t x = x1, y = y1;
    const bool alongX = dx > dy;
    const int64_t major = alongX ? dx : dy, minor = alongX ? dy : dx;
    int64_t& along = alongX ? x : y;
    int64_t& across = alongX ? y : x;
    const int64_t stepAlong = alongX ? (x2 > x1) - (x2 < x1) : (y2 > y1) - (y2 < y1);
    const int64_t stepAcross = alongX ? (y2 > y1) - (y2 < y1) : (x2 > x1) - (x2 < x1);
    int64_t err = 2 * minor - major;
    for (int64_t i = 0; i <= major; ++i) {
        plot(x, y);
        if (err > 0) {
            across += stepAcross;
            err += 2 * minor - 2 * major;
        } else {
            err += 2 * minor;
        }
        along += stepAlong;
    }
}

void DisplayDevice::SetAlphaMode(int32_t newMode) {
    const int32_t m = static_cast<int16_t>(static_cast<uint32_t>(newMode) & 0xFFFF);
    alphaMode = std::clamp(m, -255, 255);
    writer = m == 0 ? WritePixelCopy : (m > 0 ? WritePixelAdditive : WritePixelAlpha);
}

void DisplayDevice::GetSize(int32_t& outWidth, int32_t& outHeight) const {
    outWidth = rotated ? height : width;
    outHeight = rotated ? width : height;
}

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
    while (!(ReadReg(kStatus) & kVsyncBit)) {
    }
    WriteReg(kShownLow, static_cast<uint16_t>(gFrontBufferPhys));
    WriteReg(kShownHigh, static_cast<uint16_t>(gFrontBufferPhys >> 16));
    writer = WritePixelCopy;
    alphaMode = 0;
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
    if (gBlitterRegs != nullptr) WaitBlitterIdle();
    if (gDisplayRegs != nullptr) WriteReg(kCpuClock, kClock200MHz);
    CloseUpperMemory();
}

void SetCpuClock(uint32_t mhz) {
    const uint64_t steps = uint64_t{mhz} * 3000000u / 7372800u;
    WriteReg(kCpuClock, static_cast<uint16_t>(((steps - 8) & 0xFF) << 8 | kClockLowBits));
}

void RotateImageQuarterTurn(uint16_t* pixels, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The full-screen case reuses one static buffer; it is used only when the
    // image fits it, whatever its proportions.
    static uint16_t screenScratch[320 * 240];
    std::vector<uint16_t> temporary;
    uint16_t* scratch = screenScratch;
    if (width + height != 560 || count > std::size(screenScratch)) {
        temporary.resize(count);
        scratch = temporary.data();
    }
    std::memcpy(scratch, pixels, count * 2);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            pixels[static_cast<size_t>(width - 1 - x) * height + y] = scratch[static_cast<size_t>(y) * width + x];
        }
    }
}
