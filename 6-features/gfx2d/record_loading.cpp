// Sprite records and fonts straight from image files: BMP first, then PNG.
#include <cstdio>

#include "gfx2d/font_record.h"
#include "gfx2d/rgba_image.h"
#include "gfx2d/sprite_record.h"

namespace {

int32_t ReadImage(RgbaImage& image, const char* path, int32_t key) {
    return image.ReadBmp(path, key) || image.ReadPng(path, key) ? 1 : 0;
}

}  // namespace

int32_t SpriteRecord::LoadFile(const char* path, uint32_t keyColour, ImageRect* rect) {
    Free();
    RgbaImage image;
    if (!ReadImage(image, path, static_cast<int32_t>(keyColour))) return 0;
    CreateFromImage(image, keyColour, rect);
    return 1;
}

int32_t FontRecord::LoadFile(const char* fileName, int32_t key) {
    Reset();
    RgbaImage image;
    if (!ReadImage(image, fileName, key) || !HasLoadableSides(image, fileName, "font")) return 0;
    BuildFromImage(image);
    if (glyphWidth > 0 && glyphHeight > 0) return 1;
    // A picture too small for its grid gives glyphs of no size: refused, so
    // that the caller can fall back to a font that shows.
    std::printf("File %s is too small for a font: %d x %d pixels hold no grid of 16 x %d glyphs.\n", fileName,
                static_cast<int>(image.width), static_cast<int>(image.height), static_cast<int>(glyphCount / 16));
    Reset();
    return 0;
}
