/*
 * Owns the RGBA buffer of a decoded picture and the size checks that the readers and Resize depend
 * on. The buffer only grows: Resize keeps it whenever its capacity is enough, and Clear, which the
 * destructor also runs, is the one place that releases it.
 */
#include "gfx2d/rgba_image.h"

#include <cstdio>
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
    // The h == 0 test keeps the division defined. For example, h = 2048 allows w up to 536870911 /
    // 2048 = 262143, so w x h x 4 stays within int32.
    return w >= 0 && h >= 0 && (h == 0 || w <= std::numeric_limits<int32_t>::max() / 4 / h);
}

static_assert(RgbaImage::kMaxPixels * 4 <= std::numeric_limits<int32_t>::max(),
              "a picture the readers accept must fit the capacity field");

bool RgbaImage::AcceptsSize(const char* name, int64_t w, int64_t h) {
    // Each side on its own too: a picture 0 pixels wide may claim any height.
    if (w >= 0 && h >= 0 && w <= kMaxPixels && h <= kMaxPixels && w * h <= kMaxPixels) return true;
    std::printf("File %s is too large: %lld x %lld pixels; pictures of at most %lld pixels are read.\n", name,
                static_cast<long long>(w), static_cast<long long>(h), static_cast<long long>(kMaxPixels));
    return false;
}

void RgbaImage::ReportNoMemory(const char* name, int64_t w, int64_t h) {
    std::printf("File %s: not enough memory for %lld x %lld pixels.\n", name, static_cast<long long>(w),
                static_cast<long long>(h));
}

bool RgbaImage::Resize(int32_t w, int32_t h) {
    if (!SizeFits(w, h)) return false;
    const int64_t bytes = static_cast<int64_t>(w) * h * 4;
    if (bytes > capacity) {
        // malloc(0) may give null; an empty image needs no buffer.
        auto* fresh = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        if (fresh == nullptr) return false;
        // The old buffer is freed only after the new one has been allocated, so a failed
        // allocation leaves the image as it was.
        std::free(pixels);
        pixels = fresh;
        capacity = static_cast<int32_t>(bytes);
    }
    // Zero bytes make every pixel transparent black.
    if (bytes > 0) std::memset(pixels, 0, static_cast<size_t>(bytes));
    width = w;
    height = h;
    return true;
}
