// What the scan converter draws into and samples: the colour and depth
// buffers with their pitch and size, and the bound texture with its colour
// key. The layer above owns one and hands it to its rasterizer, which reads
// it afresh at every draw.
#pragma once

#include <cstdint>

namespace swr {

struct RasterState {
    uint16_t* depthBuffer = nullptr;  // one value per pixel, same pitch; larger is farther
    uint16_t* colorBuffer = nullptr;  // RGB565
    int32_t pitch = 0;                // pixels per row of both buffers
    // Size of both buffers in pixels: every clip rectangle is cut to it, so
    // no drawing routine can write outside them.
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;

    const uint16_t* texture = nullptr;  // RGB565 texels, row-major; null when none is bound
    uint16_t colorKey = 0;              // RGB565
    uint8_t colorKeyEnabled = 0;
    int32_t textureWidth = 0;  // texels
    int32_t textureHeight = 0;
};

}  // namespace swr
