/*
 * Tests glyph images and glyph lookup. The built-in font is rendered into a 128 x 64 RGBA image,
 * and each letter is white with a dark outline. BuildFromImage derives the glyph count and cell
 * size from the image's width and height. Print wraps character codes at the glyph count. A failed
 * file load leaves the font with no size and no glyph pixels.
 */
#include <gtest/gtest.h>

#include "gfx2d/font_record.h"
#include "screen_fixture.h"

namespace {

using FontTest = ScreenTest;

// Returns the four RGBA bytes of pixel (x, y), stored row by row; the tests read byte 0 for the
// colour and byte 3 for alpha.
const uint8_t* Pixel(const RgbaImage& image, int32_t x, int32_t y) { return image.pixels + (y * image.width + x) * 4; }

TEST(BuiltinFont, LetterAIsWhiteWithADarkOutline) {
    RgbaImage image;
    RenderBuiltinFontImage(image);
    ASSERT_EQ(image.width, 128);
    ASSERT_EQ(image.height, 64);
    // 'A' is 65, so its cell is column 1, row 4 of a 16-wide grid, at (8, 32).
    const int32_t x0 = 8 * ('A' % 16), y0 = 8 * ('A' / 16);
    // Word 00A5394E: the top row holds bits 1, 2 and 3.
    for (int32_t k = 2; k <= 4; ++k) EXPECT_EQ(Pixel(image, x0 + k, y0 + 1)[0], 255) << k;
    // The pixels on either side of the top row are outline, with value 8.
    for (int32_t k : {1, 5}) EXPECT_EQ(Pixel(image, x0 + k, y0 + 1)[0], 8) << k;
    for (int32_t k = 2; k <= 4; ++k) {
        // The row above the letter is outline too: value 8, fully opaque.
        EXPECT_EQ(Pixel(image, x0 + k, y0)[0], 8) << k;
        EXPECT_EQ(Pixel(image, x0 + k, y0)[3], 255) << k;
    }
    EXPECT_EQ(Pixel(image, x0 + 7, y0 + 1)[3], 0) << "column 7 is never drawn";
    EXPECT_EQ(Pixel(image, 5, 5)[3], 0) << "characters 0 to 31 stay empty";
}

TEST_F(FontTest, GridFollowsTheImageShape) {
    struct Case {
        int32_t w, h, count, gw, gh;
    } cases[] = {{256, 256, 128, 16, 32}, {128, 256, 256, 8, 16}, {128, 64, 128, 8, 8}, {15, 8, 128, 0, 1}};
    for (const Case& c : cases) {
        RgbaImage image;
        FillImage(image, c.w, c.h, [](int32_t, int32_t) { return Rgba{255, 255, 255, 255}; });
        FontRecord& font = *Screen().Font(1);
        // The build reports 1 even for the 15 x 8 image, whose glyphs are 0 pixels wide.
        EXPECT_EQ(font.BuildFromImage(image), 1);
        EXPECT_EQ(font.glyphCount, c.count) << c.w << "x" << c.h;
        EXPECT_EQ(font.glyphWidth, c.gw);
        EXPECT_EQ(font.glyphHeight, c.gh);
    }
}

TEST_F(FontTest, CharacterCodesWrapAtTheGlyphCount) {
    // Every glyph cell a colour of its own: cell i has red i.
    RgbaImage image;
    // Red is 8 times the pixel index modulo 32, so neighbouring pixels differ. Green 4 marks the
    // pixel as drawn.
    FillImage(image, 16, 16, [](int32_t x, int32_t y) { return Rgba{uint8_t(8 * ((y * 16 + x) % 32)), 4, 0, 255}; });
    FontRecord& font = *Screen().Font(2);
    font.BuildFromImage(image);  // 16 x 16 square: 128 glyphs of 1 x 2
    ASSERT_EQ(font.glyphCount, 128);
    // Code 200 is past the 128 glyphs and wraps to 200 - 128 = 72. 'A' is below the count and
    // stays 65.
    const char text[] = {static_cast<char>(200), 'A', 0};
    font.Print(text, 10, 10);
    // Glyph 72 is cell column 8, row 4 of a 16 x 8 grid of 1 x 2 cells:
    // image pixel (8, 8), index 136.
    EXPECT_EQ(Back(10, 10), PackColour(8 * (136 % 32) | 4 << 8));
    EXPECT_EQ(Back(11, 10), PackColour(8 * ((8 * 16 + 1) % 32) | 4 << 8)) << "'A' is glyph 65: column 1, row 4";
}

TEST_F(FontTest, MissingFileLeavesTheFontEmpty) {
    Screen().InstallBuiltinFont(0);
    EXPECT_EQ(Screen().Font(0)->glyphWidth, 8);
    // Loading a missing file into the built-in font returns 0 and clears the font, so its size
    // becomes 0 x 0.
    EXPECT_EQ(Screen().Font(0)->LoadFile("no-such-font.bmp", 0), 0);
    int32_t w = -1, h = -1;
    Screen().GetFontSize(0, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(Screen().Font(0)->glyphs['A'].HasPixels());
}

}  // namespace
