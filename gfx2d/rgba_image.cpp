/*
 * Frees the pixel memory and resets size and capacity to zero, also on destruction.
 */
#include "gfx2d/rgba_image.h"

#include <cstdlib>

RgbaImage::~RgbaImage() { Clear(); }

void RgbaImage::Clear() {
    std::free(pixels);
    pixels = nullptr;
    width = 0;
    height = 0;
    capacity = 0;
}
