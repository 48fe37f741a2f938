// Frames as PNG files, for headless runs.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform::pc {

// Writes a width x height RGB565 image as an 8-bit RGB PNG to file (left
// open); false on failure.
bool WriteRgb565Png(std::FILE* file, const uint16_t* pixels, uint32_t width, uint32_t height);

// Expands an RGB565 pixel to 8-bit channels, the low bits repeating the high
// ones so that full intensity stays 255.
struct Rgb888 {
    uint8_t r, g, b;
};
constexpr Rgb888 ExpandRgb565(uint16_t p) {
    uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
            static_cast<uint8_t>(b << 3 | b >> 2)};
}

}  // namespace platform::pc
