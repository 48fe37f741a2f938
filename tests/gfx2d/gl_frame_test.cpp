#include <gtest/gtest.h>

#include "screen_fixture.h"
#include "softgl/soft_gl_state.h"

namespace {

// A sprite slot with frames but no pixels: its frames are drawn as
// untextured quads (plain white, or the colour factors), which shows where
// the GL path puts them without needing textured pixels.
class GlFrameTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        SpriteInfo* info = Screen().Info(7);
        info->imageWidth = info->textureWidth = 64;
        info->imageHeight = info->textureHeight = 32;
        Screen().SetSpriteFrameSize(7, 16, 16);
    }
    static int32_t CountNonZero(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        int32_t n = 0;
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) n += Back(x, y) != 0;
        }
        return n;
    }
};

// The quad's right and bottom edges lie 0.1 past x + w and y + h; the scan
// converter samples pixels at their integer corners, so the column at
// x + w and the row at y + h are covered too.
TEST_F(GlFrameTest, StretchedFrameCoversItsRectangleFromTheCeiling) {
    Screen().DrawSpriteFrameStretched(7, 1, 10.2f, 20.0f, 8.0f, 4.0f);
    EXPECT_EQ(gBoundTexture, 7);
    EXPECT_EQ(Back(11, 20), 0xFFFF);
    EXPECT_EQ(Back(18, 23), 0xFFFF);
    EXPECT_EQ(Back(10, 20), 0) << "x 10.2 starts the quad at 11";
    EXPECT_EQ(Back(19, 24), 0xFFFF);
    EXPECT_EQ(Back(20, 20), 0);
    EXPECT_EQ(Back(11, 25), 0);
    EXPECT_EQ(CountNonZero(0, 0, 320, 240), 9 * 5);
}

TEST_F(GlFrameTest, RotoZoomFrameTurnsAboutItsCentre) {
    // A 16 x 16 frame zoomed 2x and turned 90 degrees: a 32 x 32 square
    // about (x + 8, y + 8).
    Screen().DrawSpriteFrameRotoZoom(7, 0, 100.0f, 100.0f, 90.0f, 2.0f);
    EXPECT_EQ(Back(108, 108), 0xFFFF);
    EXPECT_EQ(Back(93, 93), 0xFFFF);
    EXPECT_EQ(Back(122, 122), 0xFFFF);
    EXPECT_EQ(Back(91, 108), 0);
    EXPECT_EQ(Back(126, 108), 0);
    EXPECT_NEAR(CountNonZero(0, 0, 320, 240), 32 * 32, 64);
}

TEST_F(GlFrameTest, ColourFactorsAboveOneDoNotSpill) {
    Screen().DrawSpriteFrameStretched(7, 0, 0.0f, 0.0f, 4.0f, 4.0f, ColourFactors{1.0f, 0.0f, 0.0f});
    const uint16_t red = Back(1, 1);
    EXPECT_EQ(red & 0x07FF, 0) << "pure red touches no other field";
    EXPECT_NE(red, 0);
    Screen().DrawSpriteFrameStretched(7, 0, 10.0f, 0.0f, 4.0f, 4.0f, ColourFactors{5.0f, -2.0f, 0.0f});
    EXPECT_EQ(Back(11, 1), red);
}

TEST_F(GlFrameTest, FrameDrawsFollowTheViewport) {
    Screen().SetViewport(50, 40, 100, 100);
    Screen().DrawSpriteFrameStretched(7, 0, 0.0f, 0.0f, 4.0f, 4.0f);
    EXPECT_EQ(Back(50, 40), 0xFFFF);
    EXPECT_EQ(Back(49, 40), 0);
    EXPECT_EQ(CountNonZero(0, 0, 320, 240), 5 * 5);
}

}  // namespace
