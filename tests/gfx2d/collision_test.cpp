// Pixel-exact collision of sprites and frames, with answers worked out by
// hand from the placed pictures.
#include <climits>

#include "screen_fixture.h"

namespace {

constexpr uint16_t kKey = 0xF810;
constexpr uint16_t kSolid = 0x1234;

class CollisionTest : public ScreenTest {
protected:
    // A w x h sprite in slot n with a transparent border `border` pixels wide.
    void Bordered(int32_t n, int32_t w, int32_t h, int32_t border) {
        FillSprite(*Screen().Sprite(n), w, h, [&](int32_t x, int32_t y) {
            return (x < border || y < border || x >= w - border || y >= h - border) ? kKey : kSolid;
        });
        SpriteInfo& info = *Screen().Info(n);
        info.imageWidth = info.textureWidth = static_cast<int16_t>(w);
        info.imageHeight = info.textureHeight = static_cast<int16_t>(h);
    }
};

TEST_F(CollisionTest, PairsOfPlacedSprites) {
    // Slots 1 and 2: 4 x 4 with a one-pixel transparent ring, solid at 1..2.
    // Slots 3 and 4: 16 x 16 without key pixels. Slots 5 and 6: 16 x 16 with a
    // one-pixel ring. Slot 7: 2 x 2 without key pixels.
    Bordered(1, 4, 4, 1);
    Bordered(2, 4, 4, 1);
    Bordered(3, 16, 16, 0);
    Bordered(4, 16, 16, 0);
    Bordered(5, 16, 16, 1);
    Bordered(6, 16, 16, 1);
    Bordered(7, 2, 2, 0);
    struct Case {
        int32_t a, xa, ya, b, xb, yb;
        uint8_t hit;
        const char* why;
    } cases[] = {
        {1, 0, 0, 2, 1, 1, 1, "solid squares share exactly pixel (2, 2)"},
        {1, 0, 0, 2, 2, 2, 0, "rectangles overlap, but each solid pixel meets a ring pixel"},
        {1, 0, 0, 2, 3, 0, 0, "only the rings overlap"},
        {1, 0, 0, 2, 4, 0, 0, "rectangles touch at x = 4: empty overlap"},
        {3, 0, 0, 4, 16, 0, 1, "key-less rectangles touching at x = 16 collide unseen"},
        {3, 0, 0, 4, 17, 0, 0, "one column apart"},
        {3, 0, 0, 4, 0, 16, 1, "touching at y = 16"},
        {5, 0, 0, 6, 14, 0, 0, "only border pixels overlap"},
        {5, 0, 0, 6, 13, 0, 1, "solid column 14 of both"},
        {7, 0, 0, 1, -1, -1, 1, "key-less square on the ring's solid corner (0, 0)"},
        {7, 3, 3, 1, 0, 0, 0, "key-less square only on ring pixels"},
        {1, 0, 0, 7, 2, 2, 1, "keyed against key-less: solid (2, 2) meets it"},
        {1, INT_MAX, INT_MAX, 2, INT_MAX, INT_MAX, 1, "far corner of the plane, no overflow"},
        {1, INT_MIN, 0, 2, INT_MAX, 0, 0, "opposite ends of the plane"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hit, Screen().SpriteCollision(c.a, c.b, c.xa, c.ya, c.xb, c.yb)) << c.why;
        EXPECT_EQ(c.hit, Screen().SpriteCollision(c.b, c.a, c.xb, c.yb, c.xa, c.ya)) << c.why << " (swapped)";
    }
}

TEST_F(CollisionTest, EmptyAndPixellessRecords) {
    Bordered(3, 16, 16, 0);
    Bordered(5, 16, 16, 1);
    // Slot 9 is empty (0 x 0): inside a key-less picture it collides, inside
    // one with key pixels it does not.
    EXPECT_EQ(1, Screen().SpriteCollision(9, 3, 5, 5, 0, 0));
    EXPECT_EQ(0, Screen().SpriteCollision(9, 5, 5, 5, 0, 0));
    // A grab wholly outside the view has a size but no pixels: nothing solid.
    Screen().GrabSprite(10, 400, 0, 16, 16);
    ASSERT_EQ(16, Screen().Sprite(10)->width);
    ASSERT_EQ(nullptr, Screen().Sprite(10)->pixels);
    EXPECT_EQ(0, Screen().SpriteCollision(10, 3, 0, 0, 0, 0));
    EXPECT_EQ(0, Screen().SpriteCollision(3, 10, 0, 0, 0, 0));
    EXPECT_EQ(0, Screen().SpriteCollision(10, 10, 0, 0, 0, 0));
    // Numbers outside the slots are ignored.
    EXPECT_EQ(0, Screen().SpriteCollision(70000, 3, 0, 0, 0, 0));
    EXPECT_EQ(0, Screen().SpriteCollision(3, -1, 0, 0, 0, 0));
}

TEST_F(CollisionTest, FramesUseTheirOwnRectangles) {
    // A 64 x 32 sheet of 16 x 16 frames: frame f is solid only in its own
    // cell's pixel (f, f) (all else key), slot 2 a 1 x 1 solid dot.
    FillSprite(*Screen().Sprite(1), 64, 32, [](int32_t x, int32_t y) {
        const int32_t f = (y / 16) * 4 + x / 16;
        return (x % 16 == f && y % 16 == f) ? kSolid : kKey;
    });
    *Screen().Info(1) = SpriteInfo{0, 0, 64, 32, 64, 32, 16, 16};
    FillSprite(*Screen().Sprite(2), 1, 1, [](int32_t, int32_t) { return kSolid; });
    *Screen().Info(2) = SpriteInfo{0, 0, 1, 1, 1, 1, 0, 0};

    // Frame 5 (cell 16, 16) placed at (100, 100): its solid pixel is (105, 105).
    EXPECT_EQ(1, Screen().FrameCollision(1, 5, 100, 100, 2, 0, 105, 105));
    EXPECT_EQ(0, Screen().FrameCollision(1, 5, 100, 100, 2, 0, 104, 105));
    // Frame 2's pixel is (2, 2) of its cell.
    EXPECT_EQ(1, Screen().FrameCollision(1, 2, 0, 0, 2, 0, 2, 2));
    // Without frames the whole sheet is tested: frame 5's pixel is (21, 21).
    Screen().Info(1)->frameWidth = 0;
    EXPECT_EQ(1, Screen().FrameCollision(1, 7, 0, 0, 2, 0, 21, 21));
    Screen().Info(1)->frameWidth = 16;
    // Frames outside the sheet and frame sizes wider than it find nothing
    // (and read nothing outside the picture).
    EXPECT_EQ(0, Screen().FrameCollision(1, 8, 0, 0, 2, 0, 0, 0));
    EXPECT_EQ(0, Screen().FrameCollision(1, -3, 0, 0, 2, 0, 1, 1));
    Screen().Info(1)->frameWidth = 100;
    EXPECT_EQ(0, Screen().FrameCollision(1, 0, 0, 0, 2, 0, 0, 0));
}

}  // namespace
