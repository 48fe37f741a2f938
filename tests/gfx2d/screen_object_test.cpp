/*
 * Checks the screen object's bookkeeping: the sprite and screen slots and their info records, and
 * the frame period and pacing of Present against the virtual clock. It also covers the viewport's
 * defaults and clipping, soft GL following the back buffer across flips, and the background and
 * depth reset that Present does. Out-of-range slot numbers, frames and textures are checked too.
 * Each test starts from the fixture's 320 x 240 screen at 60 frames per second.
 */
#include <gtest/gtest.h>

#include <utility>

#include "screen_fixture.h"
#include "softgl/display_list.h"
#include "softgl/soft_gl_state.h"

namespace {

using ScreenObjectTest = ScreenTest;

TEST_F(ScreenObjectTest, FreshObjectHasEmptySlots) {
    // On an object that was never set up, every slot reads empty, with texture sizes -1 and image
    // sizes 0.
    OpenGLRainbows fresh;
    int32_t w = -1, h = -1;
    fresh.GetSpriteSize(123, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(fresh.Info(123)->textureWidth, -1);
    EXPECT_EQ(fresh.Info(123)->textureHeight, -1);
    EXPECT_EQ(PackColour(fresh.spriteTransparentColour), 0xF810);
    EXPECT_EQ(fresh.fontTransparentColour, 0u);
    EXPECT_EQ(fresh.activeRenderTarget, -1);
    EXPECT_EQ(std::as_const(fresh).Font(0)->glyphCount, 128);
    EXPECT_EQ(fresh.Font(0)->glyphCount, 128);
}

// Slots are made in pages on first use. A slot reads the same whether its
// page was made or not, and a reset reaches every slot that was used.
TEST_F(ScreenObjectTest, SlotsReadAlikeWhetherTheirPageWasMadeOrNot) {
    auto isReset = [](const SpriteInfo* i) {
        return i->reserved1 == 0 && i->reserved2 == 0 && i->textureWidth == -1 && i->textureHeight == -1 &&
               i->imageWidth == 0 && i->imageHeight == 0 && i->frameWidth == 0 && i->frameHeight == 0;
    };
    OpenGLRainbows& screen = Screen();
    const OpenGLRainbows& readOnly = screen;
    // Only slot 300 is touched. Its frame size is set so that the later reset can be seen to keep
    // it.
    screen.GrabSprite(300, 0, 0, 4, 3);
    screen.SetSpriteFrameSize(300, 2, 3);
    ASSERT_EQ(screen.Sprite(300)->width, 4);
    // The numbers sit on both sides of multiples of 256 and at the ends of the table, 0 and 65535.
    for (const int32_t n : {0, 255, 256, 299, 301, 511, 512, 65279, 65280, 65535}) {
        EXPECT_TRUE(isReset(readOnly.Info(n))) << n;
        EXPECT_EQ(readOnly.Sprite(n)->width, 0) << n;
        EXPECT_EQ(readOnly.Sprite(n)->pixels, nullptr) << n;
        EXPECT_TRUE(isReset(screen.Info(n))) << n;  // the writable access makes the page as a reset leaves it
        EXPECT_EQ(screen.Sprite(n)->pixels, nullptr) << n;
    }
    screen.ResetAllSprites();
    EXPECT_EQ(readOnly.Sprite(300)->pixels, nullptr);
    EXPECT_EQ(readOnly.Info(300)->textureWidth, -1);
    EXPECT_EQ(readOnly.Info(300)->imageWidth, 0);
    EXPECT_EQ(readOnly.Info(300)->frameWidth, 2);  // a reset keeps the frame size
}

TEST_F(ScreenObjectTest, FramePeriod) {
    struct Case {
        int32_t fps;
        double period;
    } cases[] = {{0, 2.0}, {-5, 2.0}, {60, 1000.0 / 60.0}, {1, 1000.0}};
    for (const Case& c : cases) {
        Screen().SetFrameRate(c.fps);
        EXPECT_DOUBLE_EQ(Screen().framePeriodMs, c.period) << c.fps;
    }
}

TEST_F(ScreenObjectTest, ViewportDefaultsAndClipping) {
    struct Case {
        int32_t x, y, w, h;
        int32_t viewX, viewY, viewW, viewH, storedW, storedH;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 320, 240, 320, 240},
        {10, 10, -1, 50, 10, 10, 310, 230, 320, 240},
        {-20, 0, 100, 100, 0, 0, 100, 100, 100, 100},
        {300, 200, 100, 100, 300, 200, 20, 40, 100, 100},
    };
    // Worked through the rows: a width of -1 makes the stored size the full 320 x 240 even with h
    // 50, so the view at (10, 10) gets 310 x 230. An x of -20 moves the view to 0 and keeps width
    // 100, not 80. (300, 200) with 100 x 100 is cut to 20 x 40 at the edges. The stored viewport
    // keeps the requested x.
    for (const Case& c : cases) {
        Screen().SetViewport(c.x, c.y, c.w, c.h);
        EXPECT_EQ(gDisplay.viewX, c.viewX);
        EXPECT_EQ(gDisplay.viewY, c.viewY);
        EXPECT_EQ(gDisplay.viewWidth, c.viewW);
        EXPECT_EQ(gDisplay.viewHeight, c.viewH);
        EXPECT_EQ(Screen().viewportX, c.x);
        EXPECT_EQ(Screen().viewportWidth, c.storedW);
        EXPECT_EQ(Screen().viewportHeight, c.storedH);
    }
}

TEST_F(ScreenObjectTest, SixtyPresentsTakeOneSecond) {
    const double start = Screen().ScreenClockMs();
    // Each Present waits for its frame time, at least 1 ms here, so sixty of them move the virtual
    // clock about one second, give or take one period.
    for (int32_t i = 0; i < 60; ++i) EXPECT_GE(Screen().Present(), 1.0);
    const double elapsed = Screen().ScreenClockMs() - start;
    EXPECT_GE(elapsed, 1000.0 - 1000.0 / 60.0);
    EXPECT_LE(elapsed, 1000.0 + 1000.0 / 60.0);
}

TEST_F(ScreenObjectTest, LateFrameMovesTheScheduleByWholePeriods) {
    Screen().Present();
    const double next = Screen().nextFrameTimeMs;
    // At this point the frame is 40 ms late, so Present returns at once. The next frame time then
    // moves by three whole periods, 50 ms, and so stays on the 1000 / 60 grid.
    platform::AdvanceVirtualClockUs(40000 + 17000);  // ready 40 ms after the frame time
    const double waited = Screen().Present();
    EXPECT_LT(waited, 2.0);
    EXPECT_NEAR(Screen().nextFrameTimeMs, next + 3 * (1000.0 / 60.0), 1e-6);
}

TEST_F(ScreenObjectTest, ClockStepBackDoesNotBlock) {
    Screen().Present();
    // The wall clock jumps an hour back; the next present still waits at
    // most one frame period.
    platform::UseVirtualClock(1.0e12 - 3.6e6);
    const double before = Screen().ScreenClockMs();
    const double waited = Screen().Present();
    EXPECT_LE(waited, 1.0 + 1000.0 / 60.0 + 1.0);
    EXPECT_LE(Screen().ScreenClockMs() - before, 1000.0 / 60.0 + 1.0);
}

TEST_F(ScreenObjectTest, ScreenClockCountsFromTheEpoch) {
    platform::UseVirtualClock(1.5e12);
    EXPECT_NEAR(Screen().ScreenClockMs(), 1.5e12, 1.0);
}

// Soft GL draws into the back buffer from set-up on, and follows each flip.
TEST_F(ScreenObjectTest, SoftGlDrawsIntoTheBackBuffer) {
    EXPECT_EQ(gSoftGl.colorBuffer, gDisplay.backBuffer);
    EXPECT_EQ(gSoftGl.depthBuffer, gDisplay.depthBuffer);
    EXPECT_EQ(gSoftGl.pitch, 320);
    EXPECT_EQ(gSoftGl.targetHeight, 240);
    EXPECT_EQ(gSoftGl.colorKey, 0xF810);
    EXPECT_EQ(gSoftGl.colorKeyEnabled, 1);
    EXPECT_EQ(gSoftGl.currentList, -1);
    EXPECT_EQ(gSoftGl.depthTest, 0);
    for (int i = 0; i < 2; ++i) {
        uint16_t* const drawn = gDisplay.backBuffer;
        Screen().Present();
        // Present flips to the other buffer, and soft GL's colour and depth pointers must follow
        // it. Two rounds cover both flips.
        EXPECT_NE(gDisplay.backBuffer, drawn);
        EXPECT_EQ(gSoftGl.colorBuffer, gDisplay.backBuffer);
        EXPECT_EQ(gSoftGl.depthBuffer, gDisplay.depthBuffer);
    }
}

TEST_F(ScreenObjectTest, PresentRestoresBackgroundAndResetsDepth) {
    SpriteRecord* bg = Screen().Screen(0);
    // Screen 0 is the background: Present copies it into the new back buffer and resets the depth
    // to 0xFFFF. Once the screen is freed, Present clears to 0.
    FillSprite(*bg, 320, 240, [](int32_t x, int32_t) { return uint16_t(x); });
    gDisplay.depthBuffer[5] = 3;
    Screen().Present();
    EXPECT_EQ(Back(7, 9), 7);
    EXPECT_EQ(gDisplay.depthBuffer[5], 0xFFFF);
    Screen().FreeScreen(0);
    Screen().Present();
    EXPECT_EQ(Back(7, 9), 0);
}

// Depth-tested drawing of one frame hides nothing in the next, however many
// 2D frames lie between and even when the next drawing reuses the routines
// still installed without installing them again.
TEST_F(ScreenObjectTest, DepthOfOneFrameHidesNothingInTheNext) {
    // x, y, z, u, v, r, g, b, a of a quad over 10..30 x 10..30.
    auto quad = [](float z, float r, float g) {
        std::vector<float> data;
        for (const auto& [x, y] : {std::pair{10.0f, 10.0f}, {10.0f, 30.0f}, {30.0f, 30.0f}, {30.0f, 10.0f}}) {
            data.insert(data.end(), {x, y, z, 0, 0, r, g, 0, 1});
        }
        return data;
    };
    // Red is drawn at z 0.5 and green at z -0.5. Green showing at (15, 25) in the following frame
    // shows that the earlier depth no longer hides it.
    const std::vector<float> nearRed = quad(0.5f, 1, 0), farGreen = quad(-0.5f, 0, 1);
    auto drawDepthTested = [](const std::vector<float>& data) {
        GlSetDepthTest(1);
        GlDrawVertexArray(kGlTriangleFan, 4, data.data(), 1, 0, 0, 1, 0);
    };
    Screen().Present();  // the depth buffer is reset by the first present
    for (int32_t frames2d : {0, 1, 3}) {
        drawDepthTested(nearRed);
        ASSERT_EQ(Back(15, 25), 0xF800);
        // i <= frames2d gives frames2d + 1 presents, so 1, 2 and 4 frames lie between the two
        // drawings.
        for (int32_t i = 0; i <= frames2d; ++i) Screen().Present();
        drawDepthTested(farGreen);
        EXPECT_EQ(Back(15, 25), 0x07E0) << frames2d;
        Screen().Present();
    }
    drawDepthTested(nearRed);
    Screen().Present();
    const int32_t firstTriangle[3] = {0, 1, 2};  // 10,10 - 10,30 - 30,30, with the routines installed
    // This draws straight through the pipeline and reuses the routines that GlDrawVertexArray
    // installed, without calling GlSetDepthTest. (15, 25) lies in this first triangle, since x <=
    // y there.
    gSoftGl.pipeline.DrawTriangles(3, firstTriangle);
    ASSERT_EQ(Back(15, 25), 0xF800);
    Screen().Present();
    drawDepthTested(farGreen);
    EXPECT_EQ(Back(15, 25), 0x07E0);
}

TEST_F(ScreenObjectTest, NumbersOutsideTheTablesAreIgnored) {
    // These numbers lie outside the sprite table, whose last slot is 65535. Every call must do
    // nothing, report size 0 and give no sprite.
    for (int32_t n : {-1, 65536, 1 << 30}) {
        Screen().DrawSprite(n, 0, 0);
        Screen().FreeSprite(n);
        Screen().SetSpriteFrameSize(n, 4, 4);
        Screen().DrawSpriteFrame(n, 0, 0, 0);
        Screen().DrawSpriteRotoZoom(n, 0, 0, 30, 2);
        Screen().GrabSprite(n, 0, 0, 4, 4);
        int32_t w = -1, h = -1;
        Screen().GetSpriteSize(n, w, h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(Screen().Sprite(n), nullptr);
    }
    for (int32_t n : {-1, 16}) {
        Screen().DrawScreen(n);
        Screen().GrabScreen(n);
        Screen().FreeScreen(n);
        EXPECT_EQ(Screen().Screen(n), nullptr);
    }
}

TEST_F(ScreenObjectTest, FramesOutsideThePictureDrawNothing) {
    SpriteRecord* s = Screen().Sprite(3);
    // The sprite is made of sixteen-pixel tiles valued 1 + row x 4 + column, with 64 / 16 = 4
    // frames to a row, so frame 5 reads 6.
    FillSprite(*s, 64, 32, [](int32_t x, int32_t y) { return uint16_t(1 + (y / 16) * 4 + x / 16); });
    Screen().Info(3)->imageWidth = 64;
    Screen().Info(3)->imageHeight = 32;
    Screen().SetSpriteFrameSize(3, 16, 16);
    Screen().DrawSpriteFrame(3, 5, 0, 0);
    EXPECT_EQ(Back(0, 0), 6);  // frame 5: column 1, row 1
    EXPECT_EQ(Back(15, 15), 6);
    EXPECT_EQ(Back(16, 0), 0);
    Back(0, 0) = 0;
    // With 4 x 2 frames, frame 8 is one past the last, and negative frames are dropped as well.
    for (int32_t frame : {8, -1, -5}) {
        Screen().DrawSpriteFrame(3, frame, 0, 0);
        EXPECT_EQ(Back(0, 0), 0) << frame;
    }
    Screen().SetSpriteFrameSize(3, 100, 16);  // wider than the picture
    Screen().DrawSpriteFrame(3, 0, 0, 0);
    Screen().DrawSpriteFrameStretched(3, 0, 0, 0, 10, 10);
    Screen().SetSpriteFrameSize(3, 0, 16);
    Screen().DrawSpriteFrame(3, 0, 0, 0);
    EXPECT_EQ(Back(0, 0), 0);
}

TEST_F(ScreenObjectTest, RotoZoomAtZeroDegreesDrawsLikeDrawSprite) {
    SpriteRecord* s = Screen().Sprite(1);
    FillSprite(*s, 32, 32, [](int32_t x, int32_t y) { return uint16_t(0x100 + y * 32 + x); });
    // At 0 degrees and scale 1, the 32 x 32 sprite lands with its top-left at (50, 60) and covers
    // x 50..81 and y 60..91.
    Screen().DrawSpriteRotoZoom(1, 50, 60, 0.0f, 1.0f);
    EXPECT_EQ(Back(50, 60), 0x100);
    EXPECT_EQ(Back(81, 91), 0x100 + 31 * 32 + 31);
    EXPECT_EQ(Back(49, 60), 0);  // the border is transparent
    EXPECT_EQ(Back(82, 91), 0);
}

TEST_F(ScreenObjectTest, FreedSpriteIsNoLongerTheTexture) {
    SpriteRecord* s = Screen().Sprite(5);
    FillSprite(*s, 8, 8, [](int32_t, int32_t) { return uint16_t(1); });
    Screen().BindSpriteTexture(5);
    EXPECT_EQ(gBoundTexture, 5);
    EXPECT_EQ(gSoftGl.texture, s->pixels);
    // Freeing the bound sprite clears soft GL's texture pointer instead of leaving it on the freed
    // pixels.
    Screen().FreeSprite(5);
    EXPECT_EQ(gSoftGl.texture, nullptr);

    FillSprite(*s, 8, 8, [](int32_t, int32_t) { return uint16_t(1); });
    Screen().BindSpriteTexture(5);
    const uint16_t* old = s->pixels;
    Screen().GrabSprite(5, 0, 0, 4, 4);  // replaced: the old pixels are gone
    EXPECT_NE(old, nullptr);
    EXPECT_EQ(gSoftGl.texture, nullptr);
    Screen().BindSpriteTexture(-1);
    EXPECT_EQ(gBoundTexture, -1);
    EXPECT_EQ(gSoftGl.texture, nullptr);
}

}  // namespace
