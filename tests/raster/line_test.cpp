#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/raster/canvas.h"

namespace {

using rastertest::At;
using rastertest::Canvas;
using rastertest::kOne;
using rastertest::Vertex;
using Pixel = std::pair<int, int>;

constexpr int kOrigin = 8;  // canvas pixel of line pixel (0, 0), so that -1 fits

// Pixels a Plain line between line pixels a and b writes, in canvas order.
std::vector<Pixel> LinePixels(Pixel a, Pixel b) {
    Canvas canvas(24, 24);
    canvas.Line(RenderMode::Plain, At(a.first + kOrigin, a.second + kOrigin), At(b.first + kOrigin, b.second + kOrigin));
    std::vector<Pixel> drawn;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (canvas.Pixel(x, y) != 0) drawn.push_back({x - kOrigin, y - kOrigin});
    return drawn;
}

TEST(Line, PixelsFollowTheFloorOfTheExactMinorCoordinate) {
    const struct {
        Pixel a, b;
        std::vector<Pixel> expected;  // sorted by row, then column
    } cases[] = {
        {{0, 0}, {1, 4}, {{0, 1}, {0, 2}, {0, 3}, {1, 4}}},
        {{0, 0}, {-1, 4}, {{-1, 1}, {-1, 2}, {-1, 3}, {-1, 4}}},
        {{0, 0}, {4, 0}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {{0, 0}, {3, 3}, {{1, 1}, {2, 2}, {3, 3}}},
        {{3, 0}, {0, 1}, {{1, 0}, {2, 0}, {0, 1}}},
        {{0, 3}, {7, 0}, {{5, 0}, {6, 0}, {7, 0}, {3, 1}, {4, 1}, {1, 2}, {2, 2}}},
        {{5, 5}, {5, 5}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(LinePixels(c.a, c.b), c.expected) << c.a.first << "," << c.a.second;

    // Both endpoints inside one pixel, anywhere in it: nothing.
    Canvas canvas(8, 8);
    canvas.Line(RenderMode::Plain, Vertex(80, 95), Vertex(95, 80));
    EXPECT_EQ(canvas.color, std::vector<uint16_t>(64, 0));
}

TEST(Line, ValuesArriveExactlyAtTheEnd) {
    Canvas canvas(8, 8);
    canvas.Line(RenderMode::PlainZ, At(0, 0, 0), At(3, 0, 0x30000));
    EXPECT_EQ(canvas.Depth(1, 0), 1);
    EXPECT_EQ(canvas.Depth(2, 0), 2);
    EXPECT_EQ(canvas.Depth(3, 0), 3);
    EXPECT_EQ(canvas.Depth(0, 0), 0xFFFF);
    // y-major, three steps, z rising by 0x20000: 0xAAAA, 0x15555, 0x20000.
    canvas.Line(RenderMode::PlainZ, At(4, 0, 0), At(5, 3, 0x20000));
    EXPECT_EQ(canvas.Depth(4, 1), 0);
    EXPECT_EQ(canvas.Depth(4, 2), 1);
    EXPECT_EQ(canvas.Depth(5, 3), 2);
    // A colour channel ending exactly on the end vertex's value: red 1.0 is
    // 31 only if the last step lands on 0x10000, not one below.
    canvas.Line(RenderMode::Color, At(0, 7, 0, {0, kOne, 0}), At(7, 4, 0, {kOne, 0, 0}));
    EXPECT_EQ(canvas.Pixel(7, 4), 0xF800);
}

TEST(Line, StripSharesItsJointPixelOnceAndClipsPixelByPixel) {
    Canvas canvas(16, 16);
    canvas.rasterizer.SetClipRect(2, 3, 11, 11);
    canvas.Line(RenderMode::Plain, At(0, 0), At(12, 12));
    canvas.Line(RenderMode::Color, At(12, 12), At(0, 12, 0, {kOne, 0, 0}));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 2 && x < 13 && y >= 3 && y < 14;
            uint16_t expected = 0;
            if (inside && x == y) expected = 0xFFFF;  // the joint (12, 12) included: the second line skips it
            if (inside && y == 12 && x < 12) expected = static_cast<uint16_t>(((12 - x) * kOne / 12 * 255u) >> 19 << 11);
            EXPECT_EQ(canvas.Pixel(x, y), expected) << x << "," << y;
        }

    Canvas rows(4, 8);
    rows.rasterizer.rowSkipMask = 1;
    rows.Line(RenderMode::Plain, At(1, 0), At(1, 7));
    for (int y = 0; y < 8; ++y) EXPECT_EQ(rows.Pixel(1, y), (y % 2 == 0 && y > 0) ? 0xFFFF : 0) << y;
}

}  // namespace
