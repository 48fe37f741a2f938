// The pixel steps every routine shares, seen through the point plotters,
// which apply them to one vertex as it stands.
#include <gtest/gtest.h>

#include <vector>

#include "tests/raster/canvas.h"

namespace {

using rastertest::At;
using rastertest::Canvas;
using rastertest::kOne;
using rastertest::Vertex;

constexpr int32_t kHalf = 0x8000;

// Point at pixel (1, 1) of a 4x4 canvas cleared to 0x1234 with a 1x1 texture.
uint16_t PointColor(RenderMode mode, std::initializer_list<int32_t> varyings, uint16_t texel = 0xFFFF) {
    // The 0x1234 background tells an untouched pixel apart from white or black.
    Canvas canvas(4, 4, 0x1234);
    // A 1x1 texture means every u and v reads the same texel.
    canvas.Bind({texel}, 1, 1);
    canvas.Point(mode, At(1, 1, 0, varyings));
    return canvas.Pixel(1, 1);
}

// Lit takes light on a 0..255 scale: 300 clamps to white and -2 to black. Color with all three
// channels at 0.5 gives 0x7BEF, which is red 15, green 31 and blue 15. TexColor with factors of
// 0xFFFF, just under 1.0, turns a white texel into 0xF7DE: red 31 becomes 30, green 63 becomes 62
// and blue 31 becomes 30.
TEST(PixelRules, ColourRulesOfEveryModeFamily) {
    const struct {
        RenderMode mode;
        std::initializer_list<int32_t> varyings;
        uint16_t texel;
        uint16_t expected;
    } cases[] = {
        {RenderMode::Plain, {}, 0, 0xFFFF},
        {RenderMode::Lit, {255 * kOne}, 0, 0xFFFF},
        {RenderMode::Lit, {300 * kOne}, 0, 0xFFFF},
        {RenderMode::Lit, {-2 * kOne}, 0, 0x0000},
        {RenderMode::Lit, {128 * kOne}, 0, (15 << 11) | (31 << 5) | 15},  // 128 * 255 = 32640
        {RenderMode::Color, {kOne, 0, 0}, 0, 0xF800},
        {RenderMode::Color, {kHalf, kHalf, kHalf}, 0, 0x7BEF},
        {RenderMode::Color, {kOne, kOne, kOne}, 0, 0xFFFF},
        {RenderMode::ColorLit, {kOne, kOne, kOne, 255 * kOne}, 0, 0xFFFF},
        {RenderMode::ColorLit, {kOne, 0, kOne, 0}, 0, 0x0000},
        {RenderMode::Tex, {0, 0}, 0x1357, 0x1357},
        {RenderMode::TexLit, {0, 0, -5 * kOne}, 0x1357, 0x1357},
        {RenderMode::TexColor, {0, 0, kOne, kOne, kOne}, 0x1357, 0x1357},
        {RenderMode::TexColor, {0, 0, kHalf, kHalf, kHalf}, 0xFFFF, 0x7BEF},
        {RenderMode::TexColor, {0, 0, 0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFF, 0xF7DE},
        {RenderMode::TexColor, {0, 0, 0, 0, 0}, 0xFFFF, 0x0000},
        {RenderMode::TexColor, {0, 0, 2 * kOne, kOne, kOne}, 0xF800, 0xF000},
        {RenderMode::TexColor, {0, 0, kOne, kOne, 2 * kOne}, 0x001F, 0x003E},
        {RenderMode::TexColor, {0, 0, -1, kOne, kOne}, 0x0841, 0xF841},
        {RenderMode::TexColorLit, {0, 0, kOne, kOne, kOne, 255 * kOne}, 0xFFFF, 0xF7DE},
        {RenderMode::TexColorLit, {0, 0, kOne, kOne, kOne, 128 * kOne}, 0xFFFF, 0x7BEF},
        {RenderMode::TexColorLit, {0, 0, kHalf, kHalf, kHalf, 255 * kOne}, 0xFFFF, 0x7BEF},
        {RenderMode::TexColorLit, {0, 0, kOne, kOne, kOne, 31 * kOne}, 0xFFFF, 0x18E3},
        {RenderMode::TexColorLit, {0, 0, kOne, kOne, kOne, 0xFFFF}, 0xFFFF, 0x0000},
        {RenderMode::TexColorLit, {0, 0, 2 * kOne, kOne, kOne, 255 * kOne}, 0xF800, 0xE800},
        {RenderMode::TexColorLit, {0, 0, kOne, 2 * kOne, kOne, 255 * kOne}, 0x07E0, 0x0FA0},
        {RenderMode::TexColorLit, {0, 0, kOne, kOne, 2 * kOne, 255 * kOne}, 0x001F, 0x003D},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PointColor(c.mode, c.varyings, c.texel), c.expected) << static_cast<int>(c.mode);
        // The depth-tested twin draws the same colour.
        const RenderMode twin = static_cast<RenderMode>(static_cast<int>(c.mode) | 1);
        EXPECT_EQ(PointColor(twin, c.varyings, c.texel), c.expected) << static_cast<int>(twin);
    }
}

// The cases pin the column as the wrapped fraction of u times (width - 1), shifted right by 16.
// Rows are counted from the last stored row, by v the same way. For a 4x4 texture, u = 0x5556
// gives 0x5556 * 3 >> 16 = 1, which is column 1 of row 3, index 13. For an 8x8 texture, u = v =
// 0.5 gives column 3 of row 7 - 3 = 4, index 35. u = 1.0 wraps back to column 0.
TEST(PixelRules, TexelAddressingUsesWidthAndHeightMinusOne) {
    // 4x4 and 8x8 textures whose texels hold their own index.
    const struct {
        int32_t size, u, v, index;
    } cases[] = {
        {4, 0, 0, 12},      {4, 0x5555, 0, 12},  {4, 0x5556, 0, 13},       {4, 0xAAAA, 0, 13},
        {4, 0xAAAB, 0, 14}, {4, 0xFFFF, 0, 14},  {4, kOne, 0, 12},         {4, -16384, 0, 14},  // u = -0.25 as 0.75
        {4, 0, 0xFFFF, 4},  {8, 0, 0, 56},       {8, 0xFFFF, 0, 62},       {8, kOne, 0, 56},
        {8, -1, 0, 62},     {8, kHalf, kHalf, 35}, {8, 0, 0xFFFF, 8},
    };
    for (const auto& c : cases) {
        Canvas canvas(2, 2);
        std::vector<uint16_t> texels(static_cast<size_t>(c.size * c.size));
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint16_t>(i);
        canvas.Bind(texels, c.size, c.size);
        // With the key off, each texel index is drawn as it stands.
        canvas.state.colorKeyEnabled = 0;
        canvas.Point(RenderMode::Tex, At(0, 0, 0, {c.u, c.v}));
        EXPECT_EQ(canvas.Pixel(0, 0), c.index) << c.size << " " << c.u << " " << c.v;
    }
}

TEST(PixelRules, KeyedTexelSkipsColourButKeepsDepth) {
    Canvas canvas(2, 1, 0x1111);
    // This texel equals the 0xF810 key that Canvas enables.
    canvas.Bind({0xF810}, 1, 1);
    canvas.Point(RenderMode::TexZ, At(0, 0, 0x00050000, {0, 0}));
    EXPECT_EQ(canvas.Pixel(0, 0), 0x1111);
    // The depth buffer keeps the whole part of z: 0x00050000 stores 5, even though the colour
    // write was skipped.
    EXPECT_EQ(canvas.Depth(0, 0), 5);
    // The key is looked at before the colour: a TexColor texel equal to the
    // key is skipped whatever the factors make of it.
    canvas.Point(RenderMode::TexColor, At(0, 0, 0, {0, 0, kHalf, kHalf, kHalf}));
    EXPECT_EQ(canvas.Pixel(0, 0), 0x1111);
    canvas.state.colorKeyEnabled = 0;
    canvas.Point(RenderMode::Tex, At(1, 0, 0, {0, 0}));
    // With the key off, the same texel value is drawn.
    EXPECT_EQ(canvas.Pixel(1, 0), 0xF810);
}

TEST(PixelRules, DepthPassesOnEqualAndRejectsFarther) {
    Canvas canvas(1, 1, 0);
    canvas.Point(RenderMode::PlainZ, At(0, 0, 0x00070000));
    EXPECT_EQ(canvas.Depth(0, 0), 7);
    // 0x0007FFFF also stores 7, so the test passes on equality.
    canvas.Point(RenderMode::ColorZ, At(0, 0, 0x0007FFFF, {kOne, 0, 0}));  // same depth value: drawn
    EXPECT_EQ(canvas.Pixel(0, 0), 0xF800);
    EXPECT_EQ(canvas.Depth(0, 0), 7);
    canvas.Point(RenderMode::ColorZ, At(0, 0, 0x00080000, {0, kOne, 0}));  // farther: nothing
    EXPECT_EQ(canvas.Pixel(0, 0), 0xF800);
    EXPECT_EQ(canvas.Depth(0, 0), 7);
    canvas.Point(RenderMode::Color, At(0, 0, 0x00090000, {0, 0, kOne}));  // no depth test, no depth write
    EXPECT_EQ(canvas.Pixel(0, 0), 0x001F);
    EXPECT_EQ(canvas.Depth(0, 0), 7);
}

// SetClipRect takes x, y, width and height, so rows 50 to 239 are open. Positions are 28.4: each
// point lands on the floor of x/16 and y/16. Anything that falls left of the target, right of it
// or below it is dropped.
TEST(PointPlotter, CoverageOfClipRectangleAndRowSkip) {
    Canvas canvas(320, 240);
    canvas.rasterizer.SetClipRect(0, 50, 320, 190);
    const struct {
        int32_t x, y;  // 28.4
        bool drawn;
        int32_t px, py;
    } cases[] = {
        {10 * 16, 50 * 16, true, 10, 50}, {60 * 16, 49 * 16, false, 60, 49}, {-1, 60 * 16, false, 0, 60},
        {320 * 16, 60 * 16, false, 319, 60}, {5 * 16, 240 * 16, false, 5, 239}, {16 * 16 + 15, 99 * 16 + 15, true, 16, 99},
    };
    for (const auto& c : cases) {
        canvas.Point(RenderMode::Plain, Vertex(c.x, c.y));
        EXPECT_EQ(canvas.Pixel(c.px, c.py), c.drawn ? 0xFFFF : 0) << c.x << "," << c.y;
    }
    Canvas small(2, 2);
    small.Point(RenderMode::Plain, Vertex(15, 15));
    // Vertex(15, 15) is still inside pixel (0, 0), because 15/16 floors to 0.
    EXPECT_EQ(small.Pixel(0, 0), 0xFFFF);

    Canvas rows(1, 4);
    rows.rasterizer.rowSkipMask = 1;
    for (int y = 0; y < 4; ++y) rows.Point(RenderMode::Plain, At(0, y));
    // With rowSkipMask 1 and offset 0, only the even rows are drawn.
    EXPECT_EQ(rows.color, (std::vector<uint16_t>{0xFFFF, 0, 0xFFFF, 0}));
    rows.rasterizer.rowSkipOffset = 1;
    for (int y = 0; y < 4; ++y) rows.Point(RenderMode::Color, At(0, y, 0, {kOne, 0, 0}));
    // Offset 1 flips the skipped rows: the odd rows turn red and the even rows keep their white.
    EXPECT_EQ(rows.color, (std::vector<uint16_t>{0xFFFF, 0xF800, 0xFFFF, 0xF800}));
}

TEST(RenderModes, EveryModeInstallsItsRoutinesAndVaryingCount) {
    // Each mode and its depth-tested twin share a count. From mode 8 on, the textured modes add u
    // and v to the varyings of their untextured counterparts.
    const int32_t counts[kRenderModeCount] = {0, 0, 1, 1, 3, 3, 4, 4, 2, 2, 3, 3, 5, 5, 6, 6};
    const swr::RasterState state;
    swr::RasterizerSubdivAffine rasterizer(state);
    for (int m = 0; m < kRenderModeCount; ++m) {
        const auto mode = static_cast<RenderMode>(m);
        rasterizer.SetRenderMode(mode);
        EXPECT_EQ(rasterizer.GetVaryingCount(), counts[m]) << m;
        EXPECT_NE(rasterizer.pointRoutine, nullptr) << m;
        EXPECT_NE(rasterizer.lineRoutine, nullptr) << m;
        EXPECT_NE(rasterizer.triangleRoutine, nullptr) << m;
    }
    rasterizer.SetRenderMode(RenderMode::ColorZ);
    // The triangle routine comes from RasterizerSubdivAffine, while the line routine comes from
    // RasterizerTemplateShaderBase.
    EXPECT_EQ(rasterizer.triangleRoutine, &swr::RasterizerSubdivAffine::RasterizeTriangle<RenderMode::ColorZ>);
    rasterizer.SetRenderMode(RenderMode::TexColorLitZ);
    EXPECT_EQ(rasterizer.lineRoutine, &swr::RasterizerTemplateShaderBase::RasterizeLine<RenderMode::TexColorLitZ>);
    // A value past the modes is no alias of one of them: nothing is drawn.
    rasterizer.SetRenderMode(static_cast<RenderMode>(kRenderModeCount));
    EXPECT_EQ(rasterizer.triangleRoutine, nullptr);
    EXPECT_EQ(rasterizer.lineRoutine, nullptr);
    EXPECT_EQ(rasterizer.pointRoutine, nullptr);
}

}  // namespace
