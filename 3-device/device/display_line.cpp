// The software line, drawn through the current writer.

#include <cstdint>
#include <cstdlib>

#include "device/display_device.h"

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
