#include "gfx2d/open_gl_rainbows.h"
#include "gfx2d/rgba_image.h"

void OpenGLRainbows::InstallBuiltinFont(int32_t n) {
    FontRecord* font = Font(n);
    if (font == nullptr) return;
    RgbaImage image;
    RenderBuiltinFontImage(image);
    font->BuildFromImage(image);
}

void OpenGLRainbows::GetFontSize(int32_t n, int32_t& outWidth, int32_t& outHeight) const {
    const bool valid = n >= 0 && n < kFontSlotCount;
    outWidth = valid ? fonts[n].glyphWidth : 0;
    outHeight = valid ? fonts[n].glyphHeight : 0;
}
