/*
 * Checks the background cross-fade. It must take 1.5 s of virtual time over about 90 shown frames,
 * leave the new 4-pixel-wide picture on screen 0, free screens 1 and 2 and put the alpha mode back
 * to 0. A name that resolves to no file must change nothing.
 */
#include "app/background_fade.h"

#include "tests/gfx2d/loading_fixture.h"

namespace {

using BackgroundFadeTest = SpriteLoadingTest;

TEST_F(BackgroundFadeTest, CrossFadeRunsBoundedFramesOnTheVirtualClock) {
    Screen().FillRect(0, 0, 320, 240, 0x00FFFFFF);  // the old picture
    const uint64_t shown = platform::pc::Machine().ShownFrameCount();
    const uint32_t start = platform::TicksMs();
    CmdLoadBackgroundFade(DynString("pic.bmp"));
    const uint32_t took = platform::TicksMs() - start;
    const uint64_t frames = platform::pc::Machine().ShownFrameCount() - shown;
    // 1.5 s at 60 frames per second, then the final frame.
    EXPECT_GE(took, 1500u);
    // The slack allows up to three frames of 17 ms beyond the fade itself.
    EXPECT_LE(took, 1500u + 3 * 17);
    EXPECT_GE(frames, 89u);
    EXPECT_LE(frames, 93u);
    EXPECT_EQ(4, Screen().Screen(0)->width);
    EXPECT_EQ(nullptr, Screen().Screen(1)->pixels);
    EXPECT_EQ(nullptr, Screen().Screen(2)->pixels);
    EXPECT_EQ(0, gDisplay.alphaMode);

    CmdLoadBackgroundFade(DynString("nope.bmp"));  // unresolved: nothing happens
    EXPECT_EQ(4, Screen().Screen(0)->width);
}

}  // namespace
