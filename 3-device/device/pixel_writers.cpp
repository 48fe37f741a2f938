// The per-pixel writers for plain, alpha-blended and additive drawing, and
// the alpha mode that picks one.

#include <algorithm>
#include <cstdint>

#include "device/display_device.h"

namespace {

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

void DisplayDevice::SetAlphaMode(int32_t newMode) {
    const int32_t m = static_cast<int16_t>(static_cast<uint32_t>(newMode) & 0xFFFF);
    alphaMode = std::clamp(m, -255, 255);
    writer = m == 0 ? WritePixelCopy : (m > 0 ? WritePixelAdditive : WritePixelAlpha);
}
