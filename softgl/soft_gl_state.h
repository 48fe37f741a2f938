// The state of the software GL front end: where it draws (colour and depth
// buffers with their pitch) and its switches. One instance, gSoftGl.
//
// This holds the render target and the fields GlReset sets; the matrices,
// the rasterizer, the pipeline, the texture and the display lists join it
// with the rest of the front end.
#pragma once

#include <cstdint>

struct SoftGlState {
    uint16_t* depthBuffer = nullptr;  // one value per pixel, same pitch; larger is farther
    uint16_t* colorBuffer = nullptr;  // RGB565
    int32_t pitch = 0;                // pixels per row of both buffers
    int32_t depthTest = 0;            // 0 or 1
    int32_t currentList = 0;          // display list being recorded, -1 when none
    const uint16_t* texture = nullptr;  // RGB565 texels, row-major; null when none is bound
    uint16_t colorKey = 0;            // RGB565
    uint8_t colorKeyEnabled = 0;
    int32_t textureWidth = 0;         // texels
    int32_t textureHeight = 0;
    // Size of both buffers in pixels: every clip rectangle is cut to it, so
    // no drawing routine can write outside them.
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
};

extern SoftGlState gSoftGl;

// Points the front end at the screen's buffers (once, when the screen is set
// up) and resets its switches: colour key 0xF810 enabled, no list being
// recorded, no depth test. Matrices, texture and viewport are left alone.
void GlReset(uint16_t* colorBuffer, uint16_t* depthBuffer, int32_t pitch);
// The new back buffer after each page flip.
void GlSetRenderTarget(uint16_t* colorBuffer, uint16_t* depthBuffer);
