// The render surface of the engine and its driver for the handheld's display
// controller and 2D blitter. It maps the register blocks and the two frame
// buffers, keeps the back buffer all drawing goes to, shows it by swapping
// the buffers at the next vertical sync, offers the blitter's clear, fill
// and (keyed) copy, a software line, and the three per-pixel writers for
// plain, alpha-blended and additive drawing.
//
// Pixels are RGB565; the surface and both frame buffers are 320x240 with
// rows of 640 bytes, which the blitter paths assume. There is one instance,
// gDisplay. Hardware is reached only through platform/hardware.h.
#pragma once

#include <cstdint>

// Writes one pixel; the blending writers read the alpha mode of gDisplay.
using PixelWriter = void (*)(uint16_t* destination, uint16_t colour);

void WritePixelCopy(uint16_t* destination, uint16_t colour);
// Alpha mode m < 0: per channel, source x -m plus destination x (256 + m), / 256.
void WritePixelAlpha(uint16_t* destination, uint16_t colour);
// Alpha mode m > 0: per channel, destination plus source x m / 256, saturated.
void WritePixelAdditive(uint16_t* destination, uint16_t colour);

class DisplayDevice {
public:
    DisplayDevice();
    // Runs Shutdown: at process exit for gDisplay.
    ~DisplayDevice();

    // Maps the hardware, raises the processor clock, shows the first frame
    // buffer, clears the back buffer and allocates the depth buffer (the
    // screen object then points the renderer at them). Returns false, with a
    // message on standard output, when the upper memory or a mapping cannot
    // be had: the start has failed and the surface must not be drawn to.
    bool Init(int32_t mode, int32_t width, int32_t height, uint8_t rotated);
    // Shows the back buffer at the next vertical sync; the former front
    // buffer becomes the back buffer. Resets the writer to plain copy.
    // A renderer that draws into the back buffer is pointed at the new one
    // by its owner.
    void Flip();
    // Blitter clear of the whole back buffer to colour 0.
    void ClearBackBuffer();
    // Rectangle relative to the view, clipped to it; blitter in plain-copy
    // mode, the writer otherwise.
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
    // Unclipped blitter fill in absolute back-buffer coordinates.
    void BlitFillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
    // Unclipped blitter copy of w x h pixels from a physical source (stride
    // in bytes) to the back buffer at x, y; the caller clips.
    void BlitCopy(uint32_t srcPhys, int32_t srcX, int32_t srcY, int32_t srcStride, int32_t x, int32_t y, int32_t w,
                  int32_t h);
    // As BlitCopy; source pixels equal to key leave the destination alone.
    void BlitCopyKeyed(uint32_t srcPhys, int32_t srcX, int32_t srcY, int32_t srcStride, int32_t x, int32_t y,
                       int32_t w, int32_t h, uint16_t key);
    // Unclipped blitter copy and fill of w x h pixels anywhere in upper
    // memory, each place given by the physical address of its first pixel
    // and its stride in bytes. Upper memory is uncached: pixels the blitter
    // moves cost the processor nothing but the operation's registers.
    void BlitCopyBetween(uint32_t srcPhys, int32_t srcStride, uint32_t dstPhys, int32_t dstStride, int32_t w,
                         int32_t h);
    void BlitFillAt(uint32_t dstPhys, int32_t dstStride, int32_t w, int32_t h, uint16_t colour);
    // Software line through the writer; coordinates relative to the view,
    // clipped per pixel to the whole surface.
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour);
    // Low 16 bits as a signed value, clamped to -255..255; picks the writer.
    void SetAlphaMode(int32_t mode);
    // Width and height, swapped when rotated.
    void GetSize(int32_t& outWidth, int32_t& outHeight) const;
    // The first steps of Init: drops the back buffer and frees the depth buffer.
    void Release();
    // Restores the saved display registers and the 200 MHz clock and closes
    // upper memory.
    void Shutdown();

    // Swap the buffers and show the new front buffer, without waiting for
    // the vertical sync or touching the writer; the second only when the
    // buffer shown is not the first frame buffer.
    void SwapAndShow();
    void SwapAndShowUnlessFirstShown();

    int32_t mode = 0;            // Init's first argument; not read
    uint8_t rotated = 1;         // read only by GetSize
    int32_t alphaMode = 0;       // -255..255: 0 copy, < 0 alpha blend, > 0 additive
    uint16_t* frontBuffer = nullptr;
    int32_t deviceHandle = 0;    // closed when non-zero; nothing opens it
    int32_t width = 0;
    int32_t height = 0;
    int32_t viewX = 0;
    int32_t viewY = 0;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    int32_t pixelCount = 0;      // not read
    uint16_t* backBuffer = nullptr;
    uint16_t* depthBuffer = nullptr;  // width x height, upper memory
    PixelWriter writer = WritePixelCopy;
};

extern DisplayDevice gDisplay;

// The register blocks, mapped by Init (null before).
extern void* gDisplayRegs;
extern void* gBlitterRegs;
// Physical addresses of the frame buffers drawn and shown.
extern uint32_t gBackBufferPhys;
extern uint32_t gFrontBufferPhys;

// Processor clock: the clock register from the frequency in MHz. Init and
// Shutdown write their two settings directly; nothing else changes it.
void SetCpuClock(uint32_t mhz);
// Waits for the blitter, then runs the no-op that ends every operation.
void FinishBlit();
