// The blitter's operations: on the back buffer clear, fill, plain and keyed
// copy; between any two places of upper memory fill and copy; each closed
// by the finishing no-op. And the clipped rectangle fill, which falls back
// to the writer when blending.

#include <algorithm>
#include <cstdint>

#include "device/display_device.h"
#include "device/display_registers.h"

using namespace display_registers;
using namespace platform::blitter;

namespace {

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

void Copy(uint32_t command, BlitPlace src, int32_t srcStride, BlitPlace dst, int32_t dstStride, int32_t w, int32_t h) {
    RunBlit({{kDstControl, kDstPlain + dst.oddBit},
             {kDstAddress, dst.address},
             {kDstStride, static_cast<uint32_t>(dstStride)},
             {kSrcControl, kSrcCopy + src.oddBit},
             {kSrcAddress, src.address},
             {kSrcStride, static_cast<uint32_t>(srcStride)},
             {kPatternControl, kPatternNone},
             {kSize, BlitSize(w, h)},
             {kCommand, command}});
}

void Fill(BlitPlace dst, int32_t dstStride, int32_t w, int32_t h, uint16_t colour) {
    RunBlit({{kDstControl, kDstPlain + dst.oddBit},
             {kDstAddress, dst.address},
             {kDstStride, static_cast<uint32_t>(dstStride)},
             {kSrcControl, kSrcNone},
             {kPatternControl, kPatternSolid},
             {kForeground, colour},
             {kBackground, colour},
             {kSize, BlitSize(w, h)},
             {kCommand, kCommandFill}});
}

void CopyToBackBuffer(uint32_t command, uint32_t srcPhys, int32_t srcX, int32_t srcY, int32_t srcStride, int32_t x,
                      int32_t y, int32_t w, int32_t h) {
    constexpr auto kStride = static_cast<int32_t>(kRowBytes);
    Copy(command, Place(srcPhys, srcX, srcY, srcStride), srcStride, Place(gBackBufferPhys, x, y, kStride), kStride,
         w, h);
}

}  // namespace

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
    constexpr auto kStride = static_cast<int32_t>(kRowBytes);
    Fill(Place(gBackBufferPhys, x, y, kStride), kStride, w, h, colour);
}

void DisplayDevice::BlitCopy(uint32_t srcPhys, int32_t srcX, int32_t srcY, int32_t srcStride, int32_t x, int32_t y,
                             int32_t w, int32_t h) {
    CopyToBackBuffer(kCommandCopy, srcPhys, srcX, srcY, srcStride, x, y, w, h);
}

void DisplayDevice::BlitCopyKeyed(uint32_t srcPhys, int32_t srcX, int32_t srcY, int32_t srcStride, int32_t x,
                                  int32_t y, int32_t w, int32_t h, uint16_t key) {
    CopyToBackBuffer(kCommandCopyKeyed | static_cast<uint32_t>(key) << 16, srcPhys, srcX, srcY, srcStride, x, y, w,
                     h);
}

void DisplayDevice::BlitCopyBetween(uint32_t srcPhys, int32_t srcStride, uint32_t dstPhys, int32_t dstStride,
                                    int32_t w, int32_t h) {
    Copy(kCommandCopy, Place(srcPhys, 0, 0, srcStride), srcStride, Place(dstPhys, 0, 0, dstStride), dstStride, w, h);
}

void DisplayDevice::BlitFillAt(uint32_t dstPhys, int32_t dstStride, int32_t w, int32_t h, uint16_t colour) {
    Fill(Place(dstPhys, 0, 0, dstStride), dstStride, w, h, colour);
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
