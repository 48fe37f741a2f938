// The textured triangle and line routines: the same walks as the untextured
// ones with u and v stepped alongside, the texel fetch and the colour key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/raster/canvas.h"

namespace {

using rastertest::At;
using rastertest::Canvas;
using rastertest::kOne;
using rastertest::Vertex;

constexpr uint16_t kBackground = 0x0821;

// A texture whose texels hold their own index (plus one, so that none is 0).
std::vector<uint16_t> Indexed(int w, int h) {
    std::vector<uint16_t> t(static_cast<size_t>(w * h));
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>(i + 1);
    return t;
}

TEST(TexturedTriangle, QuadWithOneToOneMappingReproducesTheTextureOnce) {
    // A 9x9 texture on an 8x8 quad at (2, 1). Texel columns are scaled by 8,
    // so u = k/8 at pixel column k reads texel column k; v = 0 reads the last
    // stored row, so v = (7 - r)/8 at pixel row r reads stored row r + 1.
    // The last texel column and the first stored row are never sampled. (The
    // span path steps short runs by a product with 1/n, which is not exact;
    // see SpanPathAgreesForAffineAndCorrectsPerspective.)
    constexpr int kSize = 9;
    for (int perspective = 0; perspective < 1; ++perspective) {
        Canvas canvas(12, 10, kBackground);
        canvas.Bind(Indexed(kSize, kSize), kSize, kSize);
        canvas.state.colorKeyEnabled = 0;
        canvas.rasterizer.subdividedSpans = static_cast<uint8_t>(perspective);
        const int32_t top = 7 * kOne / 8, bottom = -kOne / 8;
        const PipelineVertex tl = At(2, 1, 0, {0, top}), bl = At(2, 9, 0, {0, bottom}),
                             br = At(10, 9, 0, {kOne, bottom}), tr = At(10, 1, 0, {kOne, top});
        canvas.Triangle(RenderMode::Tex, tl, bl, br);
        canvas.Triangle(RenderMode::Tex, tl, br, tr);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= 2 && x < 10 && y >= 1 && y < 9;
                const int storedRow = y, column = x - 2;
                const uint16_t expected = inside ? static_cast<uint16_t>(storedRow * kSize + column + 1) : kBackground;
                EXPECT_EQ(canvas.Pixel(x, y), expected) << x << "," << y << " perspective " << perspective;
            }
    }
}

TEST(TexturedTriangle, KeyedTexelsKeepTheirDepthAndWhiteColourLeavesTexels) {
    Canvas canvas(8, 8, kBackground);
    // Of a 3x3 texture only stored rows 1, 2 and columns 0, 1 are sampled.
    canvas.Bind({0, 0, 0, 0x1234, 0xF810, 0, 0xF810, 0x4321, 0}, 3, 3);
    const PipelineVertex a = At(0, 0, 0x00050000, {0, 0}), b = At(0, 8, 0x00050000, {0, 4 * kOne}),
                         c = At(8, 0, 0x00050000, {4 * kOne, 0});
    canvas.Triangle(RenderMode::TexZ, a, b, c);
    int keyed = 0, drawn = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8 - y; ++x) {
            EXPECT_EQ(canvas.Depth(x, y), 5) << x << "," << y;
            keyed += canvas.Pixel(x, y) == kBackground;
            drawn += canvas.Pixel(x, y) == 0x1234 || canvas.Pixel(x, y) == 0x4321;
        }
    EXPECT_GT(keyed, 0);
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(keyed + drawn, 36);

    // TexColor with white vertices draws what Tex draws, TexLit too whatever
    // its light; on both paths and for lines.
    Canvas tex(16, 12, kBackground), other(16, 12, kBackground);
    for (Canvas* c : {&tex, &other}) c->Bind(Indexed(5, 3), 5, 3);
    const PipelineVertex p[3] = {Vertex(3, 5, 0, {-kOne / 3, kOne / 5}), Vertex(20, 170, 0, {kOne * 3, -kOne}),
                                 Vertex(250, 40, 0, {kOne / 7, kOne * 2})};
    auto with = [&](const PipelineVertex& v, std::initializer_list<int32_t> more) {
        PipelineVertex w = v;
        int k = 2;
        for (int32_t m : more) w.varyings[k++] = m;
        return w;
    };
    for (int perspective = 0; perspective < 2; ++perspective) {
        tex.rasterizer.subdividedSpans = other.rasterizer.subdividedSpans = static_cast<uint8_t>(perspective);
        tex.Triangle(RenderMode::Tex, p[0], p[1], p[2]);
        tex.Line(RenderMode::Tex, p[1], p[2]);
        other.Triangle(RenderMode::TexColor, with(p[0], {kOne, kOne, kOne}), with(p[1], {kOne, kOne, kOne}),
                       with(p[2], {kOne, kOne, kOne}));
        other.Line(RenderMode::TexColor, with(p[1], {kOne, kOne, kOne}), with(p[2], {kOne, kOne, kOne}));
        EXPECT_EQ(other.color, tex.color);
        other.Triangle(RenderMode::TexLit, with(p[0], {0}), with(p[1], {-3 * kOne}), with(p[2], {255 * kOne}));
        other.Line(RenderMode::TexLit, with(p[1], {31 * kOne}), with(p[2], {0}));
        EXPECT_EQ(other.color, tex.color);
    }
}

// A texture 65536 texels wide whose texels hold their column: the drawn
// colour reads back u's fraction (as (65535 * u) >> 16).
struct RulerCanvas : Canvas {
    RulerCanvas() : Canvas(64, 4, kBackground) {
        std::vector<uint16_t> ruler(65536);
        for (size_t i = 0; i < ruler.size(); ++i) ruler[i] = static_cast<uint16_t>(i);
        Bind(ruler, 65536, 1);
        state.colorKeyEnabled = 0;
    }
    static int32_t Column(int32_t u) { return static_cast<int32_t>((65535u * static_cast<uint32_t>(u & 0xFFFF)) >> 16); }
};

TEST(TexturedTriangle, SpanPathAgreesForAffineAndCorrectsPerspective) {
    // u from 0 to 0.9 across 60 columns; w = 1 everywhere, then w = 4 on the
    // right.
    PipelineVertex v[3] = {At(0, 0, 0, {0, 0}), At(0, 4, 0, {0, 0}), At(60, 0, 0, {58982, 0})};
    RulerCanvas affine, spans;
    spans.rasterizer.subdividedSpans = 1;
    affine.Triangle(RenderMode::Tex, v[0], v[1], v[2]);
    spans.Triangle(RenderMode::Tex, v[0], v[1], v[2]);
    // Runs of 16 step exactly like the affine path; the remainder's step is
    // a product with an inexact 1/n, which drifts by a unit of u per pixel
    // at most.
    for (int x = 0; x < 48; ++x) EXPECT_EQ(spans.Pixel(x, 0), affine.Pixel(x, 0)) << x;
    for (int x = 48; x < 60; ++x) EXPECT_NEAR(spans.Pixel(x, 0), affine.Pixel(x, 0), x - 47) << x;

    v[2].w = 4 * kOne;
    RulerCanvas inlinePath, perspective;
    perspective.rasterizer.subdividedSpans = 1;
    inlinePath.Triangle(RenderMode::Tex, v[0], v[1], v[2]);
    perspective.Triangle(RenderMode::Tex, v[0], v[1], v[2]);
    for (int x : {0, 16, 32, 48}) {
        // Row 0 runs from x = 0 to 60: t = x / 60 along it, q = 1 - 0.75 t.
        const double t = x / 60.0;
        const double exact = (t * 58982 / 4) / (1 - 0.75 * t);
        // Within the reciprocals' few parts in ten thousand, compounded.
        EXPECT_NEAR(perspective.Pixel(x, 0), RulerCanvas::Column(static_cast<int32_t>(exact)), 100) << x;
        EXPECT_NEAR(inlinePath.Pixel(x, 0), RulerCanvas::Column(static_cast<int32_t>(t * 58982)), 100) << x;
    }
    EXPECT_GT(inlinePath.Pixel(32, 0) - perspective.Pixel(32, 0), 10000);
}

TEST(TexturedTriangle, CoordinatesFarOutsideOneWrapOnEveryPath) {
    // Texture coordinates at the ends of the 16.16 range: the gradients wrap
    // (no overflow trap under UBSan) and every covered pixel still gets a
    // texel of the texture.
    const int32_t extremes[] = {INT32_MIN, -(1 << 30), -1, 0, 1 << 30, INT32_MAX};
    for (int32_t u : extremes)
        for (int32_t v : extremes)
            for (int perspective = 0; perspective < 2; ++perspective) {
                Canvas plain(12, 10), textured(12, 10);
                textured.Bind(Indexed(3, 3), 3, 3);
                textured.rasterizer.subdividedSpans = static_cast<uint8_t>(perspective);
                const PipelineVertex a = Vertex(5, 3, 0, {u, v, u, v, v}), b = Vertex(9, 150, 0, {v, u, v, u, u}),
                                     c = Vertex(180, 20, 0, {~u, ~v, u, u, v});
                plain.Triangle(RenderMode::Plain, a, b, c);
                textured.Triangle(RenderMode::TexZ, a, b, c);
                Canvas lines(12, 10);
                lines.Bind(Indexed(3, 3), 3, 3);
                lines.Line(RenderMode::TexColorZ, b, c);
                lines.Line(RenderMode::TexZ, c, a);
                for (size_t i = 0; i < plain.color.size(); ++i) {
                    if (plain.color[i] == 0) continue;
                    EXPECT_GE(textured.color[i], 1u);
                    EXPECT_LE(textured.color[i], 9u);
                }
            }
}

TEST(TexturedLine, ValuesStepByFloorQuotientsAndEndExactly) {
    // (0, 0) to (1, 5) with u from 0 to 1.0: u = 13107, 26214, 39321, 52428
    // on the first four pixels, exactly 1.0 (column 0) on the last.
    RulerCanvas canvas;
    canvas.Line(RenderMode::Tex, At(0, 0, 0, {0, 0}), At(1, 3, 0, {kOne, 0}));
    EXPECT_EQ(canvas.Pixel(0, 1), RulerCanvas::Column(21845));
    EXPECT_EQ(canvas.Pixel(0, 2), RulerCanvas::Column(43690));
    EXPECT_EQ(canvas.Pixel(1, 3), 0);
    EXPECT_EQ(canvas.Pixel(0, 0), kBackground);
    RulerCanvas flat;
    flat.Line(RenderMode::TexZ, At(10, 0, 0x00030000, {0, 0}), At(15, 0, 0x00080000, {5 * 13107 + 3, 0}));
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(flat.Pixel(10 + k, 0), RulerCanvas::Column(k * 13107 + (k * 3) / 5)) << k;
        EXPECT_EQ(flat.Depth(10 + k, 0), 3 + k) << k;
    }
}

}  // namespace
