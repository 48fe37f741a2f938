/*
 * Puts the built-in font into a font slot by rendering its grid image and cutting glyphs from it,
 * and reports a slot's glyph size.
 */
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
    const FontRecord* font = Font(n);
    outWidth = font != nullptr ? font->glyphWidth : 0;
    outHeight = font != nullptr ? font->glyphHeight : 0;
}
