// The 2D commands: their conversions and the operation each one reaches.
#include <limits>

#include "gfx2d/commands_2d.h"
#include "gfx2d/primitives.h"
#include "screen_fixture.h"

namespace {

// Every sprite in these tests is filled with this one colour, so a back-buffer pixel equal to it
// was drawn by the sprite.
constexpr uint16_t kSolid = 0x1234;

using Commands2dTest = ScreenTest;

// Font numbers are clamped to 0..31 and truncated: 40 gives 31, -3 gives 0, 2.9 gives 2, and NaN
// gives 0.
TEST_F(Commands2dTest, FontNumbersAreTruncatedAndClamped) {
    const struct {
        double given;
        int32_t font;
    } cases[] = {{40, 31}, {-3, 0}, {2.9, 2}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        CmdSetFont(c.given);
        EXPECT_EQ(c.font, gCurrentFont) << c.given;
    }
}

TEST_F(Commands2dTest, ZoomedSpriteStretchesAboutItsCentre) {
    FillSprite(*Screen().Sprite(4), 32, 16, [](int32_t, int32_t) { return kSolid; });
    Screen().Info(4)->imageWidth = 32;
    Screen().Info(4)->imageHeight = 16;
    CmdDrawSpriteZoomed(4, 100, 100, 2, 2);  // 64 x 32 at (84, 92)
    // Each edge is checked from both sides: the inside corners are 84 + 64 - 1 = 147 and 92 + 32 -
    // 1 = 123, and the pixel one step beyond each edge stays unchanged.
    EXPECT_EQ(kSolid, Back(84, 92));
    EXPECT_EQ(kSolid, Back(147, 123));
    EXPECT_NE(kSolid, Back(83, 92));
    EXPECT_NE(kSolid, Back(84, 91));
    EXPECT_NE(kSolid, Back(148, 123));
    EXPECT_NE(kSolid, Back(147, 124));
}

TEST_F(Commands2dTest, QueriesAndState) {
    double w = -1, h = -1;
    CmdGetScreenSize(&w, &h);
    EXPECT_EQ(320, w);
    EXPECT_EQ(240, h);
    FillSprite(*Screen().Sprite(7), 5, 3, [](int32_t, int32_t) { return kSolid; });
    CmdGetSpriteSize(7, &w, &h);
    EXPECT_EQ(5, w);
    EXPECT_EQ(3, h);
    // An out-of-range slot reports 0 x 0, as an empty slot does.
    CmdGetSpriteSize(70000, &w, &h);  // outside the slots: as an empty slot
    EXPECT_EQ(0, w);
    EXPECT_EQ(0.0, CmdGetSpriteInfoWord(7));
    EXPECT_EQ(0.0, CmdGetPixel(-1, 0));
    EXPECT_EQ(0.0, CmdIsFullscreen());
    Screen().EnterFullscreen();
    EXPECT_EQ(1.0, CmdIsFullscreen());
    CmdSetTransparentColour(0x00FFFFFF);
    EXPECT_EQ(0x00FFFFFFu, Screen().spriteTransparentColour);
    EXPECT_EQ(0x00FFFFFFu, Screen().fontTransparentColour);
    // The alpha value is scaled by 255 and truncated toward zero: -0.5 * 255 = -127.5, so the mode
    // is -127.
    CmdSetAlpha(-0.5);
    EXPECT_EQ(-127, gDisplay.alphaMode);
    CmdSetAlpha(0);
    // A frame rate of 0 still leaves a frame period of 2 ms.
    CmdSetFrameRate(0);
    EXPECT_EQ(2.0, Screen().framePeriodMs);
}

TEST_F(Commands2dTest, RenderTargetSelection) {
    CmdCreateRenderTarget(0, 100, 100, 50);
    CmdSelectRenderTarget(0);
    EXPECT_EQ(0, Screen().activeRenderTarget);
    CmdSelectRenderTarget(-0.5);  // tested before truncation: ends the target
    EXPECT_EQ(-1, Screen().activeRenderTarget);
}

TEST_F(Commands2dTest, PolygonVertexCoordinatesAreTruncated) {
    CmdBeginPolygon(-1);
    CmdAddPolygonVertex(10.7, -3.9, 0.25, 0.5, 0x00FFFFFF);
    ASSERT_EQ(1, gPolyBuffer.count);
    // Coordinates are truncated toward zero, not floored: 10.7 becomes 10 and -3.9 becomes -3.
    EXPECT_EQ(10.0f, gPolyBuffer[0].x);
    EXPECT_EQ(-3.0f, gPolyBuffer[0].y);
    CmdEndPolygon();
}

TEST_F(Commands2dTest, PrimitivesFromCommandNumbers) {
    CmdDrawLine(-1e300, 5, 1e300, 5, 0x00FFFFFF);  // beyond float range: clipped
    EXPECT_EQ(0xFFFF, Back(0, 5));
    EXPECT_EQ(0xFFFF, Back(319, 5));
    CmdFillRect(10, 10, -2, -2, 0x000000FF);  // x 9..10, y 9..10
    // The colour's low byte becomes red in the 5-6-5 pixel, so 0x000000FF is stored as 0xF800.
    EXPECT_EQ(0xF800, Back(9, 9));
    EXPECT_EQ(0xF800, Back(10, 10));
    EXPECT_NE(0xF800, Back(11, 10));
    // 4294967295 is 0xFFFFFFFF. The 5-6-5 pixel keeps only 5 or 6 bits per channel, and alpha is
    // dropped, so it reads back as 0x00F8FCF8 (F8 for red and blue, FC for green).
    CmdSetPixel(0, 0, 4294967295.0);
    EXPECT_EQ(0x00F8FCF8, CmdGetPixel(0, 0));
}

TEST_F(Commands2dTest, NumbersPrintAsTheirText) {
    Screen().InstallBuiltinFont(0);
    CmdSetFont(0);
    // 0.5 reads ".5": the dot of the built-in font is column 2 of glyph row 5,
    // at cell pixel (3, 6).
    CmdPrintNumber(0.5, 0, 0);
    EXPECT_EQ(0xFFFF, Back(3, 6));
    EXPECT_NE(0xFFFF, Back(3, 5));
    double w = 0, h = 0;
    CmdGetFontSize(&w, &h);
    // The built-in font has 8 x 8 cells.
    EXPECT_EQ(8, w);
    EXPECT_EQ(8, h);
}

}  // namespace
