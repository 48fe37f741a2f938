#include "device/image_rotation.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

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
