#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace {

// RGB565 from bytes, written out here rather than taken from the engine.
constexpr uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }

Rgba BackgroundAt(int32_t x, int32_t y) { return Rgba{uint8_t(64 + x / 2), uint8_t(y), 96, 255}; }
uint16_t Background565(int32_t x, int32_t y) {
    const Rgba p = BackgroundAt(x, y);
    return Rgb565(p.r, p.g, p.b);
}

using SceneTest = ScreenTest;

// A frame as a game draws it, presented and read from the emulated display.
TEST_F(SceneTest, PresentedFrameShowsTheScene) {
    RgbaImage image;
    FillImage(image, 320, 240, BackgroundAt);
    Screen().Screen(0)->CreateFromImage(image, 0xFFFFFFFF, nullptr);
    Screen().DrawScreen(0);

    // A keyed sprite: its left half transparent, its right half blue.
    FillImage(image, 8, 8, [](int32_t x, int32_t) { return Rgba{0, 0, 255, uint8_t(x < 4 ? 0 : 255)}; });
    Screen().Sprite(1)->CreateFromImage(image, Screen().spriteTransparentColour, nullptr);
    Screen().DrawSprite(1, 50, 50);

    // A turned sprite: red left half, green right half; a quarter turn
    // counter-clockwise brings the green half to the top.
    FillImage(image, 16, 16, [](int32_t x, int32_t) { return x < 8 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255}; });
    Screen().Sprite(2)->CreateFromImage(image, Screen().spriteTransparentColour, nullptr);
    Screen().DrawSpriteRotoZoom(2, 200, 100, 90.0f, 1.0f);

    Screen().InstallBuiltinFont(0);
    Screen().PrintText(0, "H!", 100, 150);

    Screen().Present();

    for (int32_t y = 0; y < 240; ++y) {
        for (int32_t x = 0; x < 320; ++x) ASSERT_NE(Shown(x, y), 0xF810) << "the key shows at " << x << "," << y;
    }
    EXPECT_EQ(Shown(10, 200), Background565(10, 200));
    EXPECT_EQ(Shown(51, 51), Background565(51, 51)) << "transparent half";
    EXPECT_EQ(Shown(55, 51), Rgb565(0, 0, 255));

    EXPECT_EQ(Shown(208, 102), Rgb565(0, 255, 0));
    EXPECT_EQ(Shown(208, 114), Rgb565(255, 0, 0));
    EXPECT_EQ(Shown(198, 98), Background565(198, 98)) << "the turned copy's corners are transparent";

    // 'H' is word 00A5394A: its top row (bits 0-4, 0x0A) has columns 1 and
    // 3, drawn white at cell pixels (2, 1) and (4, 1); their neighbours in
    // the row are outlined in (8, 8, 8); further out the background shows.
    EXPECT_EQ(Shown(102, 151), Rgb565(255, 255, 255));
    EXPECT_EQ(Shown(104, 151), Rgb565(255, 255, 255));
    EXPECT_EQ(Shown(101, 151), Rgb565(8, 8, 8));
    EXPECT_EQ(Shown(103, 151), Rgb565(8, 8, 8));
    EXPECT_EQ(Shown(105, 151), Rgb565(8, 8, 8));
    EXPECT_EQ(Shown(100, 151), Background565(100, 151));
    EXPECT_EQ(Shown(100, 150), Background565(100, 150));
    // '!' (word 08021080) starts one glyph width on; its top row is empty
    // and its second (bits 5-9, 0x04) has column 2: cell pixel (3, 2).
    EXPECT_EQ(Shown(108 + 3, 152), Rgb565(255, 255, 255));
    EXPECT_EQ(Shown(108 + 3, 150), Background565(108 + 3, 150));

    // The next frame starts from the background.
    EXPECT_EQ(Back(55, 51), Background565(55, 51));
}

}  // namespace
