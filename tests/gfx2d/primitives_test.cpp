// Rectangles, pixels, lines, the pixel read-back, the alpha setting and
// polygons, checked on the back buffer and in the polygon buffer.
#include <cmath>
#include <limits>

#include "gfx2d/primitives.h"
#include "screen_fixture.h"

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;
// Every channel at 255 packs to all sixteen bits set, so Drawn(kWhite565) lists exactly the pixels
// that a white draw reached.
constexpr uint16_t kWhite565 = 0xFFFF;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class PrimitivesTest : public ScreenTest {
protected:
    // Back-buffer pixels set to colour, listed row by row.
    static std::vector<std::pair<int, int>> Drawn(uint16_t colour) {
        // The scan runs y then x over the whole 320 x 240 buffer, so the list comes out in row
        // order. Tests can then compare it with vectors built the same way and read the first and
        // last pixels with front() and back().
        std::vector<std::pair<int, int>> found;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (Back(x, y) == colour) found.emplace_back(x, y);
            }
        }
        return found;
    }
};

TEST_F(PrimitivesTest, FilledRectangleBoundsAreExact) {
    Screen().FillRect(10, 10, -5, 3, kWhite);  // flipped: x 6..10, y 10..12
    std::vector<std::pair<int, int>> want;
    for (int y = 10; y <= 12; ++y) {
        for (int x = 6; x <= 10; ++x) want.emplace_back(x, y);
    }
    EXPECT_EQ(want, Drawn(kWhite565));
}

TEST_F(PrimitivesTest, RectangleClipsToTheView) {
    Screen().SetViewport(100, 50, 20, 10);
    Screen().FillRect(-1e30f, -1e30f, 3e30f, 3e30f, kWhite);  // the whole view, no overflow
    const auto drawn = Drawn(kWhite565);
    // A 20 x 10 view holds 200 pixels, from (100, 50) to (119, 59), so any pixel outside it would
    // change the count.
    ASSERT_EQ(200u, drawn.size());
    EXPECT_EQ(std::make_pair(100, 50), drawn.front());
    EXPECT_EQ(std::make_pair(119, 59), drawn.back());
    Screen().FillRect(kNaN, 0, 5, 5, 0x0000FF);
    Screen().FillRect(0, 0, kNaN, 5, 0x0000FF);
    EXPECT_TRUE(Drawn(PackColour(0x0000FF)).empty());
}

TEST_F(PrimitivesTest, LineIncludesBothEnds) {
    // From (0, 0) to (3, 1) the line covers four pixels, both endpoints included, and steps down
    // one row halfway along.
    Screen().DrawLine(0, 0, 3, 1, kWhite);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}), Drawn(kWhite565));
}

TEST_F(PrimitivesTest, ExtremeLinesClipAndNaNDrawsNothing) {
    Screen().DrawLine(-1e9f, 120, 1e9f, 120, kWhite);  // clipped, not walked
    const auto drawn = Drawn(kWhite565);
    // Exactly 320 pixels means the line was cut to row 120 of the surface and nothing else was
    // drawn.
    ASSERT_EQ(320u, drawn.size());
    EXPECT_EQ(std::make_pair(0, 120), drawn.front());
    EXPECT_EQ(std::make_pair(319, 120), drawn.back());
    Screen().DrawLine(-3e38f, -3e38f, 3e38f, 3e38f, 0x0000FF);  // the diagonal through the surface
    EXPECT_EQ(PackColour(0x0000FF), Back(100, 100));
    Screen().DrawLine(1e9f, 1e9f, 2e9f, 2e9f, 0x00FF00);  // wholly outside
    Screen().DrawLine(kNaN, 0, 10, 10, 0x00FF00);
    EXPECT_TRUE(Drawn(PackColour(0x00FF00)).empty());
}

TEST_F(PrimitivesTest, PixelsTestTheSurfaceNotTheView) {
    Screen().SetPixel(-1, 0, kWhite);
    EXPECT_TRUE(Drawn(kWhite565).empty());
    Screen().SetViewport(10, 0, 100, 100);
    Screen().SetPixel(-1, 0, kWhite);  // surface x 9: outside the view, inside the surface
    Screen().SetPixel(kNaN, 0, kWhite);
    // NaN and 3e9, which is beyond the int32 range, are both dropped, which leaves only the pixel
    // at surface x 9.
    Screen().SetPixel(3e9f, 0, kWhite);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{9, 0}}), Drawn(kWhite565));
    EXPECT_EQ(0x00F8FCF8u, Screen().GetPixel(-1, 0));  // white loses its low bits
    // x -11 falls at surface x -1, and the largest int32 x must not wrap into the surface, so both
    // read 0.
    EXPECT_EQ(0u, Screen().GetPixel(-11, 0));
    EXPECT_EQ(0u, Screen().GetPixel(std::numeric_limits<int32_t>::max(), 0));
}

TEST_F(PrimitivesTest, TransparentColourReadsBackAsStored) {
    // A known value in this pixel lets the test see that reading the transparent colour back
    // leaves the screen as it was.
    Back(4, 4) = 0x1234;
    EXPECT_EQ(0xF8008000u, Screen().ReadBackTransparentColour());  // red 248, green 0, blue 128
    EXPECT_EQ(0x1234, Back(4, 4));  // put back in plain copy
    Screen().SetTransparentColour(0);
    EXPECT_EQ(0u, Screen().fontTransparentColour);
    EXPECT_EQ(0u, Screen().ReadBackTransparentColour());
}

TEST_F(PrimitivesTest, AlphaSetting) {
    // Worked through the table: 0.5 gives mode 127 (0.5 x 255 = 127.5, cut down) and -0.5 gives
    // -127, both with factor 0.5, so the sign goes into the mode and the factor keeps the size.
    // -2.0 is held at -255 with factor 1. 0 and NaN give mode 0 and factor 1. 0.001 gives mode 1,
    // not 0.
    struct Case {
        float a;
        int32_t mode;
        float factor;
    } cases[] = {{0.001f, 1, 0.001f}, {-2.0f, -255, 1.0f}, {0.5f, 127, 0.5f}, {-0.5f, -127, 0.5f},
                 {0.0f, 0, 1.0f},     {kNaN, 0, 1.0f}};
    for (const Case& c : cases) {
        Screen().SetAlpha(c.a);
        EXPECT_EQ(c.mode, gDisplay.alphaMode) << c.a;
        EXPECT_FLOAT_EQ(c.factor, Screen().alphaFactor) << c.a;
    }
}

TEST_F(PrimitivesTest, PolygonVertices) {
    // The info puts a 48-pixel-high picture in a 64-pixel texture, and v runs up from the
    // picture's bottom. Texel row 0 gives (48 - 0) / 64 = 0.75 and row 48 gives 0, while u is
    // plain division: 32 / 64 = 0.5.
    FillSprite(*Screen().Sprite(3), 64, 64, [](int32_t, int32_t) { return uint16_t{1}; });
    *Screen().Info(3) = SpriteInfo{0, 0, 64, 64, 64, 48, 0, 0};
    Screen().alphaFactor = 0.25f;
    Screen().BeginPolygon(3);
    EXPECT_EQ(3, gBoundTexture);
    EXPECT_EQ(512, gPolyBuffer.capacity);
    // The colour's low byte is red, the next green and the next blue, so 0x00FF8000 gives r 0, g
    // 128 / 255 and b 1. alphaFactor 0.25 becomes the vertex alpha.
    Screen().AddPolygonVertex(10, 20, 32, 0, 0x00FF8000);
    Screen().AddPolygonVertex(0, 0, 0, 48, kDefaultTransparentColour);
    ASSERT_EQ(2, gPolyBuffer.count);
    const PolyVertex& v = gPolyBuffer[0];
    EXPECT_EQ(10.0f, v.x);
    EXPECT_EQ(20.0f, v.y);
    EXPECT_FLOAT_EQ(0.5f, v.u);
    EXPECT_FLOAT_EQ(0.75f, v.v);  // counted from the picture's bottom edge
    EXPECT_FLOAT_EQ(0.0f, v.r);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, v.g);
    EXPECT_FLOAT_EQ(1.0f, v.b);
    EXPECT_FLOAT_EQ(0.25f, v.a);
    EXPECT_FLOAT_EQ(0.0f, gPolyBuffer[1].a);  // the transparent colour
    EXPECT_FLOAT_EQ(0.0f, gPolyBuffer[1].v);

    Screen().BeginPolygon(-1);
    EXPECT_EQ(0, gPolyBuffer.count);
    // The 513th vertex overflows the 512-vertex buffer, which then grows to 640.
    for (int i = 0; i < 513; ++i) Screen().AddPolygonVertex(i, 0, 7, 9, 0);
    EXPECT_EQ(640, gPolyBuffer.capacity);
    EXPECT_EQ(7.0f, gPolyBuffer[512].u);  // untextured: kept as given
}

TEST_F(PrimitivesTest, PolygonsDrawAndExtremeOnesDoNot) {
    Screen().BeginPolygon(-1);
    Screen().EndPolygon();  // nothing collected, nothing drawn
    // Corners counter-clockwise on the screen: the other turn is culled.
    const uint32_t colours[] = {0x0000FF, 0x0000FF};
    for (int round = 0; round < 2; ++round) {
        // Round 0 is a 40-pixel square from 20 to 60. Round 1 stretches three corners to 1e9, and
        // the buffer must stay empty.
        const int32_t far = round == 0 ? 60 : 1000000000;
        Screen().BeginPolygon(-1);
        Screen().AddPolygonVertex(20, 20, 0, 0, colours[round]);
        Screen().AddPolygonVertex(20, far, 0, 0, colours[round]);
        Screen().AddPolygonVertex(far, far, 0, 0, colours[round]);
        Screen().AddPolygonVertex(far, 20, 0, 0, colours[round]);
        Screen().EndPolygon();
        if (round == 0) {
            const auto drawn = Drawn(PackColour(0x0000FF));
            ASSERT_FALSE(drawn.empty());
            EXPECT_EQ(PackColour(0x0000FF), Back(40, 40));
            EXPECT_NE(PackColour(0x0000FF), Back(19, 19));
            EXPECT_NE(PackColour(0x0000FF), Back(61, 61));
            // The buffer is cleared so that the second round can show it drew nothing.
            std::fill(gDisplay.backBuffer, gDisplay.backBuffer + 320 * 240, uint16_t{0});
        } else {
            EXPECT_TRUE(Drawn(PackColour(0x0000FF)).empty());
        }
    }
}

}  // namespace
