/*
 * Builds bitmap fonts by cutting a grid image into glyph sprites, prints text by blitting one
 * glyph per byte, and renders the built-in 5 x 6 font as such a grid image. RenderBuiltinFontImage
 * produces the image that BuildFromImage cuts; Print and TextWidth then rely on the glyphs and
 * glyph width it set. Reset frees the glyphs of the current count before a rebuild changes that
 * count.
 */
#include "gfx2d/font_record.h"

#include <cstring>

#include "gfx2d/rgba_image.h"

// clang-format off
const uint32_t gBuiltinFontBits[96] = {
    0x00000000, 0x08021080, 0x00002940, 0x15F57D40, 0x08E619C4, 0x14222140, 0x0ED114E0, 0x00001080,
    0x08210880, 0x04421040, 0x09575480, 0x08471080, 0x04400000, 0x00070000, 0x08000000, 0x04222100,
    0x00E5294E, 0x004210C4, 0x00E1390E, 0x00E4390E, 0x0084394A, 0x00E4384E, 0x00E5384E, 0x0042210E,
    0x00E5394E, 0x00E4394E, 0x00020080, 0x00220080, 0x00820888, 0x000701C0, 0x00222082, 0x0040310E,
    0x00E0B526, 0x00A5394E, 0x00E5194E, 0x00E5094E, 0x00E52946, 0x00E1384E, 0x0021384E, 0x00E5284E,
    0x00A5394A, 0x00E2108E, 0x00E5210C, 0x00A5194A, 0x00E10842, 0x015AD6BF, 0x00A5294E, 0x00E5294E,
    0x0021394E, 0x00F294A7, 0x00A5194E, 0x00E4384E, 0x0042108E, 0x00E5294A, 0x0045294A, 0x01FAD6B5,
    0x00A5114A, 0x0042394A, 0x00E1110E, 0x00610846, 0x01041041, 0x00621086, 0x00000144, 0x00E00000,
    0x00000082, 0x00E53000, 0x00E53842, 0x00E13800, 0x00E53908, 0x08273800, 0x00423888, 0x08873800,
    0x00A51842, 0x00421004, 0x04421004, 0x00A32842, 0x00421084, 0x015ABC00, 0x00A51800, 0x00E53800,
    0x04E51800, 0x10E53000, 0x00253800, 0x00E409C0, 0x00C23884, 0x00C52800, 0x00452800, 0x00EAD400,
    0x00A22800, 0x1C872800, 0x00E121C0, 0x00821888, 0x00421084, 0x00223082, 0x0002A800, 0x3F18C63F,
};
// clang-format on

int32_t FontRecord::BuildFromImage(const RgbaImage& image) {
    Reset();
    // For the built-in 128 x 64 image: width not below height gives 128 glyphs of 128/16 = 8 by
    // 64/8 = 8 pixels.
    const int32_t gw = static_cast<int16_t>(image.width) / 16;
    int32_t gh = 0;
    if (image.width < image.height) {
        glyphCount = 256;
        gh = static_cast<int16_t>(image.height) / 16;
    } else {
        glyphCount = 128;
        gh = static_cast<int16_t>(image.height) / 8;
    }
    // Cells of no size hold nothing: the font stays empty, without a
    // complaint for every glyph.
    if (gw > 0 && gh > 0) {
        for (int32_t i = 0; i < glyphCount; ++i) {
            const int32_t x1 = (i % 16) * gw;
            const int32_t y1 = (i / 16) * gh;
            // Corners are inclusive. With 8 x 8 cells, glyph 65 takes x1 = (65 % 16) * 8 = 8 and
            // y1 = (65 / 16) * 8 = 32, giving rect 8, 32 to 15, 39.
            ImageRect rect{x1, y1, x1 + gw - 1, y1 + gh - 1};
            glyphs[i].CreateFromImage(image, 0, &rect);
        }
    }
    // Set even when a side is 0, so Print then advances by nothing.
    glyphWidth = static_cast<int16_t>(gw);
    glyphHeight = static_cast<int16_t>(gh);
    return 1;
}

void FontRecord::Print(const char* text, int32_t x, int32_t y) const {
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        // The modulo keeps every byte in range, since glyphCount is never 0; with 128 glyphs byte
        // 200 draws glyph 72.
        const SpriteRecord& g = glyphs[*p % glyphCount];
        g.BlitWithProcessor(x, y, 0, 0, g.width, g.height);
        x += glyphWidth;
    }
}

int32_t FontRecord::TextWidth(const char* text) const {
    // Every byte advances Print by glyphWidth, so "hello" with 8-pixel glyphs is 40 wide.
    return static_cast<int32_t>(std::strlen(text)) * glyphWidth;
}

void FontRecord::Reset() {
    // Frees only the first glyphCount glyphs, the ones the last build filled.
    for (int32_t i = 0; i < glyphCount; ++i) glyphs[i].Free();
    glyphWidth = 0;
    glyphHeight = 0;
}

void RenderBuiltinFontImage(RgbaImage& image) {
    constexpr int32_t kWidth = 128, kHeight = 64;
    if (!image.Resize(kWidth, kHeight)) return;  // all transparent black
    auto set = [&](int32_t x, int32_t y, uint8_t level) {
        // Four bytes per pixel in rows of kWidth: RGB set to level, alpha opaque.
        uint8_t* p = image.pixels + (y * kWidth + x) * 4;
        p[0] = p[1] = p[2] = level;
        p[3] = 255;
    };
    for (int32_t ch = 32; ch < 128; ++ch) {
        const uint32_t w = gBuiltinFontBits[ch - 32];
        // Cell origin of the character: 'A' (65) starts at x0 = 8, y0 = 32. Cells for codes 0..31
        // stay transparent.
        const int32_t x0 = 8 * (ch % 16), y0 = 8 * (ch / 16);
        // Glyph pixel (col, row); outside the 5 x 6 glyph nothing is set.
        auto bit = [w](int32_t col, int32_t row) {
            return col >= 0 && col < 5 && row >= 0 && row < 6 && ((w >> (col + 5 * row)) & 1u) != 0;
        };
        // The glyph is drawn one pixel right and down, so pixel (k, j) shows glyph pixel (k-1,
        // j-1). A pixel off the glyph becomes the dark outline when a lit glyph pixel touches it
        // left, right, above or below.
        for (int32_t k = 0; k <= 6; ++k) {
            for (int32_t j = 0; j <= 7; ++j) {
                if (bit(k - 1, j - 1)) {
                    set(x0 + k, y0 + j, 255);
                } else if (bit(k, j - 1) || bit(k - 2, j - 1) || bit(k - 1, j - 2) || bit(k - 1, j)) {
                    set(x0 + k, y0 + j, 8);
                }
            }
        }
    }
}
