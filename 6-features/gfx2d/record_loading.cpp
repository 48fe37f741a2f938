// Sprite records and fonts straight from image files: BMP first, then PNG.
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
    if (!ReadImage(image, fileName, key)) return 0;
    return BuildFromImage(image);
}
