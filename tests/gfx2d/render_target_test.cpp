/*
 * Creating a render target reserves a sprite sized up to powers of two and filled with the key
 * colour. Beginning the target points drawing at the target's area of the back buffer. Ending it
 * copies that area into the sprite at its real size and puts the screen pixels back. Target
 * numbers outside the table are ignored, and beginning another target or presenting ends the
 * active one first.
 */
#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace {

using RenderTargetTest = ScreenTest;

TEST_F(RenderTargetTest, CreationGivesAPowerOfTwoPictureOfKeyPixels) {
    // Target 0 holds sprite 100 at 100 x 50. The sprite is made 128 x 64, the next powers of two,
    // and is filled with the key 0xF810, with every row flagged as keyed.
    Screen().CreateRenderTarget(0, 100, 100, 50);
    const SpriteRecord* s = Screen().Sprite(100);
    ASSERT_TRUE(s->HasPixels());
    EXPECT_EQ(s->width, 128);
    EXPECT_EQ(s->height, 64);
    EXPECT_EQ(s->hasKey, 1);
    EXPECT_EQ(s->pixels[0], 0xF810);
    EXPECT_EQ(s->rowFlags[63], 1);
    const SpriteInfo* info = Screen().Info(100);
    EXPECT_EQ(info->imageWidth, 100);
    EXPECT_EQ(info->imageHeight, 50);
    EXPECT_EQ(info->textureWidth, 128);
    EXPECT_EQ(info->textureHeight, 64);
    EXPECT_EQ(Screen().renderTargets[0].sprite, 100);

    for (int32_t size : {1, 2, 3, 64, 65}) {
        Screen().CreateRenderTarget(1, 101, size, size);
        // Sizes round up to a power of two of at least 2: 1 gives 2, 3 gives 4, and 65 gives 128.
        const int32_t expected = size <= 2 ? 2 : (size <= 4 ? 4 : (size <= 64 ? 64 : 128));
        EXPECT_EQ(Screen().Info(101)->textureWidth, expected) << size;
    }
}

TEST_F(RenderTargetTest, DrawingGoesIntoTheSpriteAndTheScreenComesBack) {
    // The screen under the target: a pattern with one key-coloured pixel.
    for (int32_t y = 0; y < 60; ++y) {
        for (int32_t x = 0; x < 110; ++x) Back(x, y) = uint16_t(0x0100 + x);
    }
    Back(3, 3) = 0xF810;
    Screen().CreateRenderTarget(0, 100, 100, 50);
    Screen().BeginRenderTarget(0);
    EXPECT_EQ(Screen().activeRenderTarget, 0);
    EXPECT_EQ(gDisplay.viewWidth, 100);
    EXPECT_EQ(Back(10, 10), 0xF810) << "the area starts as the key";
    // The target's view is 100 wide, so a 500-pixel fill stops before x 100, and the screen
    // pattern there stays.
    gDisplay.FillRect(0, 0, 500, 500, 0xF800);  // clipped to the target
    EXPECT_EQ(Back(100, 10), 0x0100 + 100);
    Screen().EndRenderTarget();

    const SpriteRecord* s = Screen().Sprite(100);
    // Ending the target shrinks the sprite and its texture size to the 100 x 50 picture.
    EXPECT_EQ(s->width, 100);
    EXPECT_EQ(s->height, 50);
    EXPECT_EQ(s->pixels[0], 0xF800);
    EXPECT_EQ(s->pixels[99 + 49 * 100], 0xF800);
    EXPECT_EQ(Screen().Info(100)->textureWidth, 100);
    EXPECT_EQ(Screen().Info(100)->textureHeight, 50);
    EXPECT_EQ(Back(10, 10), 0x0100 + 10);
    EXPECT_EQ(Back(3, 3), 0) << "a key-coloured screen pixel comes back black";
    EXPECT_EQ(gDisplay.viewWidth, 320);
    EXPECT_EQ(Screen().activeRenderTarget, -1);
}

TEST_F(RenderTargetTest, TargetNumbersOutsideTheTableAreIgnored) {
    Screen().CreateRenderTarget(32, 100, 10, 10);
    Screen().CreateRenderTarget(-1, 100, 10, 10);
    EXPECT_FALSE(Screen().Sprite(100)->HasPixels());
    Screen().BeginRenderTarget(32);
    Screen().BeginRenderTarget(-1);
    EXPECT_EQ(Screen().activeRenderTarget, -1);
}

TEST_F(RenderTargetTest, BeginningAnotherOrPresentingEndsTheActiveOne) {
    Screen().CreateRenderTarget(0, 100, 20, 20);
    Screen().CreateRenderTarget(1, 101, 20, 20);
    Screen().BeginRenderTarget(0);
    gDisplay.FillRect(0, 0, 20, 20, 0x001F);
    Screen().BeginRenderTarget(1);
    // Beginning target 1 first ended target 0, which copied its blue fill into sprite 100.
    EXPECT_EQ(Screen().Sprite(100)->pixels[0], 0x001F);
    EXPECT_EQ(Screen().activeRenderTarget, 1);
    gDisplay.FillRect(0, 0, 20, 20, 0x07E0);
    Screen().Present();
    EXPECT_EQ(Screen().activeRenderTarget, -1);
    EXPECT_EQ(Screen().Sprite(101)->pixels[0], 0x07E0);
    EXPECT_EQ(Shown(5, 5), 0) << "the frame shows the screen without the target's drawing";
}

}  // namespace
