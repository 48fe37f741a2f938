#include "gfx2d/rgba_image.h"

#include <cstdlib>
#include <cstring>
#include <limits>

RgbaImage::~RgbaImage() { Clear(); }

void RgbaImage::Clear() {
    std::free(pixels);
    pixels = nullptr;
    width = 0;
    height = 0;
    capacity = 0;
}

// Compared by division: two 31-bit sizes times 4 bytes overflow 64 bits.
bool RgbaImage::SizeFits(int64_t w, int64_t h) {
    return w >= 0 && h >= 0 && (h == 0 || w <= std::numeric_limits<int32_t>::max() / 4 / h);
}

bool RgbaImage::Resize(int32_t w, int32_t h) {
    if (!SizeFits(w, h)) return false;
    const int64_t bytes = static_cast<int64_t>(w) * h * 4;
    if (bytes > capacity) {
        // malloc(0) may give null; an empty image needs no buffer.
        auto* fresh = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        if (fresh == nullptr) return false;
        std::free(pixels);
        pixels = fresh;
        capacity = static_cast<int32_t>(bytes);
    }
    if (bytes > 0) std::memset(pixels, 0, static_cast<size_t>(bytes));
    width = w;
    height = h;
    return true;
}
