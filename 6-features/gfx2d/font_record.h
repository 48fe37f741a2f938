// Bitmap fonts: a grid image cut into 128 or 256 equal glyph cells, each a
// sprite record drawn with the sprite blit. A character picks its glyph by
// its code modulo the glyph count; the pen advances by the glyph width.
#pragma once

#include <cstdint>

#include "gfx2d/sprite_record.h"

struct RgbaImage;

struct FontRecord {
    FontRecord() = default;
    FontRecord(const FontRecord&) = delete;
    FontRecord& operator=(const FontRecord&) = delete;

    // Cuts the image into a 16 x 8 grid (wider or square images) or a
    // 16 x 16 grid (taller ones). Pixels of alpha 0 and pure black pixels
    // are transparent. Returns 1.
    int32_t BuildFromImage(const RgbaImage& image);
    // Reads the file (BMP, then PNG) with the colour key and builds from it;
    // 0, with the font left empty, when neither reader accepts it or its
    // picture makes no glyphs of at least 1 x 1 pixels within 32767 pixels
    // a side (a line names the file and says why).
    int32_t LoadFile(const char* fileName, int32_t key);
    // Draws each byte of the NUL-terminated text at x, y and onwards; no
    // line breaking.
    void Print(const char* text, int32_t x, int32_t y) const;
    // Width of the text in pixels, as Print would advance.
    int32_t TextWidth(const char* text) const;
    // Frees the glyphs; glyph size 0.
    void Reset();

    int16_t glyphWidth = 0;
    int16_t glyphHeight = 0;
    SpriteRecord glyphs[256];
    int32_t glyphCount = 128;  // never 0
};

// The built-in 5 x 6 font, one word per character 32 to 127: bit
// col + 5 x row is the pixel at column col, row row.
extern const uint32_t gBuiltinFontBits[96];

// Renders the built-in font as a 128 x 64 image of 8 x 8 cells: white
// glyphs outlined in (8, 8, 8) on transparent black.
void RenderBuiltinFontImage(RgbaImage& image);
