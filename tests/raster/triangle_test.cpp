#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "raster/triangle_records.h"
#include "tests/raster/canvas.h"

namespace {

using rastertest::At;
using rastertest::Canvas;
using rastertest::kOne;
using rastertest::Vertex;
using Pixels = std::set<std::pair<int, int>>;

// Pixels (x, y) whose colour is no longer the background.
Pixels Drawn(Canvas& canvas, uint16_t background = 0) {
    Pixels drawn;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            if (canvas.Pixel(x, y) != background) drawn.insert({x, y});
    return drawn;
}

// Independent coverage: the sample point (16x, 16y) lies inside all three
// edges, a point exactly on an edge counting only for left edges and
// horizontal top edges. Vertices in the drawn winding (positive doubled area).
bool Covers(const PipelineVertex* v[3], int x, int y) {
    const int64_t px = 16 * x, py = 16 * y;
    for (int i = 0; i < 3; ++i) {
        const PipelineVertex& a = *v[i];
        const PipelineVertex& b = *v[(i + 1) % 3];
        const int64_t ea = int64_t{b.y} - a.y, eb = int64_t{a.x} - b.x;
        const int64_t e = ea * (px - a.x) + eb * (py - a.y);
        if (e < 0 || (e == 0 && !(ea > 0 || (ea == 0 && eb > 0)))) return false;
    }
    return true;
}

int64_t DoubledArea(const PipelineVertex& a, const PipelineVertex& b, const PipelineVertex& c) {
    return (int64_t{a.x} - b.x) * (int64_t{c.y} - a.y) - (int64_t{a.y} - b.y) * (int64_t{c.x} - a.x);
}

Pixels Reference(const PipelineVertex& a, const PipelineVertex& b, const PipelineVertex& c, int w, int h) {
    Pixels covered;
    if (DoubledArea(a, b, c) <= 15) return covered;
    const PipelineVertex* v[3] = {&a, &b, &c};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (Covers(v, x, y)) covered.insert({x, y});
    return covered;
}

Pixels Rows(std::initializer_list<std::pair<int, std::pair<int, int>>> rows) {
    Pixels p;
    for (const auto& [y, span] : rows)
        for (int x = span.first; x <= span.second; ++x) p.insert({x, y});
    return p;
}

TEST(Triangle, CoverageOfSmallTrianglesFollowsTheTopLeftRule) {
    const struct {
        PipelineVertex a, b, c;
        Pixels expected;
    } cases[] = {
        {At(0, 0), At(0, 4), At(4, 0), Rows({{0, {0, 3}}, {1, {0, 2}}, {2, {0, 1}}, {3, {0, 0}}})},
        {At(0, 0), At(4, 0), At(0, 4), {}},  // the other winding
        {Vertex(8, 8), Vertex(8, 72), Vertex(72, 8), Rows({{1, {1, 3}}, {2, {1, 2}}, {3, {1, 1}}})},
        {Vertex(0, 0), Vertex(0, 1), Vertex(15, 0), {}},  // doubled area 15
        {Vertex(0, 0), Vertex(0, 1), Vertex(16, 0), {{0, 0}}},
        {Vertex(0, 17), Vertex(0, 30), Vertex(64, 20), {}},   // between two pixel rows
        {Vertex(17, 0), Vertex(17, 64), Vertex(30, 32), {}},  // between two columns
        {At(2, 1), At(2, 3), At(5, 3), Rows({{2, {2, 3}}})},  // flat bottom; the top vertex alone is not drawn
        {At(2, 1), At(5, 3), At(5, 1), Rows({{1, {2, 4}}, {2, {4, 4}}})},  // flat top
    };
    for (const auto& c : cases) {
        Canvas canvas(8, 6);
        canvas.Triangle(RenderMode::Plain, c.a, c.b, c.c);
        EXPECT_EQ(Drawn(canvas), c.expected);
        EXPECT_EQ(Reference(c.a, c.b, c.c, 8, 6), c.expected);
    }
}

// A deterministic stream of small numbers.
struct Lcg {
    uint32_t state;
    int32_t Next(int32_t n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(n));
    }
};

TEST(Triangle, RandomTrianglesOnBothPathsMatchTheIndependentCoverage) {
    Lcg rng{12345};
    for (int i = 0; i < 300; ++i) {
        PipelineVertex v[3];
        for (auto& p : v) p = Vertex(rng.Next(48 * 16) - 8 * 16, rng.Next(40 * 16) - 8 * 16, 0, {kOne, kOne, kOne});
        if (DoubledArea(v[0], v[1], v[2]) < 0) std::swap(v[1], v[2]);
        for (int perspective = 0; perspective < 2; ++perspective) {
            Canvas canvas(32, 24);
            canvas.rasterizer.subdividedSpans = static_cast<uint8_t>(perspective);
            canvas.Triangle(RenderMode::ColorZ, PipelineVertex(v[0]), v[1], v[2]);
            ASSERT_EQ(Drawn(canvas), Reference(v[0], v[1], v[2], 32, 24)) << i;
        }
    }
}

// Draws each triangle on its own and counts the writes per pixel.
std::vector<int> CoverageCounts(std::vector<std::array<PipelineVertex, 3>> triangles, int w, int h,
                                std::vector<int>* expected) {
    std::vector<int> count(static_cast<size_t>(w * h), 0);
    expected->assign(count.size(), 0);
    for (auto t : triangles) {
        if (DoubledArea(t[0], t[1], t[2]) < 0) std::swap(t[1], t[2]);
        Canvas canvas(w, h);
        canvas.Triangle(RenderMode::Plain, t[0], t[1], t[2]);
        for (const auto& [x, y] : Drawn(canvas)) ++count[static_cast<size_t>(y * w + x)];
        for (const auto& [x, y] : Reference(t[0], t[1], t[2], w, h)) ++(*expected)[static_cast<size_t>(y * w + x)];
    }
    return count;
}

TEST(Triangle, TrianglesSharingEdgesCoverTheirUnionOnce) {
    // A jittered grid of quads, each split along a diagonal, and a fan around
    // a centre: every pixel of the union is written by exactly one triangle.
    constexpr int kW = 40, kH = 30;
    Lcg rng{777};
    PipelineVertex grid[6][6];
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) grid[j][i] = Vertex(i * 128 + rng.Next(60) - 30, j * 96 + rng.Next(60) - 30);
    std::vector<std::array<PipelineVertex, 3>> mesh, fan;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            mesh.push_back({grid[j][i], grid[j + 1][i], grid[j + 1][i + 1]});
            mesh.push_back({grid[j][i], grid[j + 1][i + 1], grid[j][i + 1]});
        }
    const PipelineVertex centre = Vertex(20 * 16 + 7, 15 * 16 + 3);
    auto rim = [&](int k) {
        const double a = k * 2 * M_PI / 12;
        return Vertex(centre.x + static_cast<int32_t>(std::lround(200 * std::cos(a))),
                      centre.y + static_cast<int32_t>(std::lround(200 * std::sin(a))));
    };
    for (int k = 0; k < 12; ++k) fan.push_back({centre, rim(k + 1), rim(k)});
    for (const auto* triangles : {&mesh, &fan}) {
        std::vector<int> expected;
        const std::vector<int> count = CoverageCounts(*triangles, kW, kH, &expected);
        EXPECT_EQ(count, expected);
        EXPECT_EQ(std::count_if(count.begin(), count.end(), [](int c) { return c > 1; }), 0);
        EXPECT_GT(std::count(count.begin(), count.end(), 1), 300);
    }
}

TEST(Triangle, DepthGradientOfTheListedTriangle) {
    Canvas canvas(8, 8);
    canvas.Triangle(RenderMode::PlainZ, At(0, 0, 0), At(0, 4, 0), At(4, 0, 0x40000));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.Depth(x, 0), x);
    EXPECT_EQ(canvas.Depth(4, 0), 0xFFFF);
}

// Every drawn pixel takes the plane through the vertex values at its corner,
// within one step, on both paths (w = 1, so the perspective path is affine).
TEST(Triangle, DepthAndColourFollowThePlaneThroughTheVertices) {
    const PipelineVertex a = Vertex(3 * 16 + 5, 2 * 16 + 1), b = Vertex(6 * 16, 27 * 16 + 9), c = Vertex(37 * 16, 9 * 16 + 2);
    // The area reciprocal is good to about 3 in 10000, so keep the depth range
    // small enough for that to stay below a tenth of a depth unit.
    const int32_t z[3] = {0x00100000, 0x01100000, 0x00900000};
    const int32_t r[3] = {0, kOne, kOne / 3};
    const PipelineVertex* v[3] = {&a, &b, &c};
    PipelineVertex shaded[3];
    for (int i = 0; i < 3; ++i) shaded[i] = Vertex(v[i]->x, v[i]->y, z[i], {r[i], kOne - r[i], 0});
    auto plane = [&](const int32_t* f, double x, double y) {  // barycentric, in 16.16
        const double x0 = a.x / 16.0, y0 = a.y / 16.0, x1 = b.x / 16.0, y1 = b.y / 16.0, x2 = c.x / 16.0, y2 = c.y / 16.0;
        const double d = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
        const double l0 = ((y1 - y2) * (x - x2) + (x2 - x1) * (y - y2)) / d;
        const double l1 = ((y2 - y0) * (x - x2) + (x0 - x2) * (y - y2)) / d;
        return l0 * f[0] + l1 * f[1] + (1 - l0 - l1) * f[2];
    };
    for (int perspective = 0; perspective < 2; ++perspective) {
        Canvas canvas(40, 30, 0x1234);
        canvas.rasterizer.subdividedSpans = static_cast<uint8_t>(perspective);
        canvas.Triangle(RenderMode::ColorZ, shaded[0], shaded[1], shaded[2]);
        const Pixels drawn = Drawn(canvas, 0x1234);
        ASSERT_GT(drawn.size(), 300u);
        for (const auto& [x, y] : drawn) {
            EXPECT_NEAR(canvas.Depth(x, y), plane(z, x, y) / 65536.0, 1.1) << x << "," << y;
            const double red = plane(r, x, y) * 255 / 65536 / 8;
            EXPECT_NEAR(canvas.Pixel(x, y) >> 11, red, 1.05) << x << "," << y;
        }
    }
}

TEST(Triangle, NearerWinsWhateverTheOrder) {
    const PipelineVertex nearA = At(0, 0, 0x1000, {kOne, 0, 0}), nearB = At(0, 8, 0x1000, {kOne, 0, 0}),
                         nearC = At(8, 0, 0x1000, {kOne, 0, 0});
    const PipelineVertex farA = At(0, 0, 0x20000, {0, 0, kOne}), farB = At(0, 8, 0x20000, {0, 0, kOne}),
                         farC = At(8, 8, 0x20000, {0, 0, kOne});
    Canvas first(8, 8), second(8, 8);
    first.Triangle(RenderMode::ColorZ, nearA, nearB, nearC);
    first.Triangle(RenderMode::ColorZ, farA, farB, farC);
    second.Triangle(RenderMode::ColorZ, farA, farB, farC);
    second.Triangle(RenderMode::ColorZ, nearA, nearB, nearC);
    EXPECT_EQ(first.color, second.color);
    EXPECT_EQ(first.depth, second.depth);
    EXPECT_EQ(first.Pixel(1, 3), 0xF800);  // in both: the nearer one
    EXPECT_EQ(first.Pixel(2, 6), 0x001F);  // in the farther one only
}

TEST(Triangle, ClipRectangleAndRowSkipOnlyDropPixels) {
    const PipelineVertex a = Vertex(-100, -50, 0, {0}), b = Vertex(30, 400, 0x10000000, {kOne / 2}),
                         c = Vertex(500, 120, 0x40000000, {kOne * 255});
    for (int perspective = 0; perspective < 2; ++perspective) {
        Canvas whole(32, 24), clipped(32, 24), skipped(32, 24);
        for (Canvas* canvas : {&whole, &clipped, &skipped}) {
            canvas->rasterizer.subdividedSpans = static_cast<uint8_t>(perspective);
        }
        whole.Triangle(RenderMode::LitZ, a, b, c);
        clipped.rasterizer.SetClipRect(5, 3, 20, 15);
        clipped.Triangle(RenderMode::LitZ, a, b, c);
        skipped.rasterizer.rowSkipMask = 1;
        skipped.rasterizer.rowSkipOffset = 1;
        skipped.Triangle(RenderMode::LitZ, a, b, c);
        int inside = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                const bool in = x >= 5 && x < 25 && y >= 3 && y < 18;
                if (!in) {
                    EXPECT_EQ(clipped.Pixel(x, y), 0) << x << "," << y;
                    EXPECT_EQ(clipped.Depth(x, y), 0xFFFF) << x << "," << y;
                } else if (perspective == 0) {
                    EXPECT_EQ(clipped.Pixel(x, y), whole.Pixel(x, y)) << x << "," << y;
                    EXPECT_EQ(clipped.Depth(x, y), whole.Depth(x, y)) << x << "," << y;
                } else {
                    // Spans count their 16-pixel runs from the first drawn
                    // column, so a clipped row rounds a little differently.
                    EXPECT_EQ(clipped.Depth(x, y) == 0xFFFF, whole.Depth(x, y) == 0xFFFF) << x << "," << y;
                    EXPECT_NEAR(clipped.Depth(x, y), whole.Depth(x, y), 1) << x << "," << y;
                }
                EXPECT_EQ(skipped.Depth(x, y), (y % 2 == 1) ? whole.Depth(x, y) : 0xFFFF) << x << "," << y;
                inside += (in && whole.Depth(x, y) != 0xFFFF);
            }
        }
        EXPECT_GT(inside, 100);
    }
}

TEST(Triangle, PerspectivePathRecoversVaryingsOverW) {
    // w grows from 1 to 4 across the triangle while the colour is 0.5
    // everywhere: the perspective path recovers 0.5 at every pixel.
    PipelineVertex v[3] = {At(0, 0, 0, {kOne / 2, kOne / 2, kOne / 2}), At(0, 20, 0, {kOne / 2, kOne / 2, kOne / 2}),
                           At(40, 0, 0, {kOne / 2, kOne / 2, kOne / 2})};
    v[2].w = 4 * kOne;
    Canvas canvas(40, 20);
    canvas.rasterizer.subdividedSpans = 1;
    canvas.rasterizer.areaThreshold = 0;
    canvas.Triangle(RenderMode::Color, v[0], v[1], v[2]);
    const Pixels drawn = Drawn(canvas);
    ASSERT_GT(drawn.size(), 300u);
    for (const auto& [x, y] : drawn) EXPECT_EQ(canvas.Pixel(x, y), 0x7BEF) << x << "," << y;

    // With red rising toward the far vertex the paths differ; a triangle
    // whose doubled area (204800) is below the threshold takes the affine one.
    v[2].varyings[0] = kOne;
    Canvas affine(40, 20), spans(40, 20), belowThreshold(40, 20);
    spans.rasterizer.subdividedSpans = belowThreshold.rasterizer.subdividedSpans = 1;
    belowThreshold.rasterizer.areaThreshold = 204801;
    for (Canvas* c : {&affine, &spans, &belowThreshold}) c->Triangle(RenderMode::Color, v[0], v[1], v[2]);
    EXPECT_EQ(belowThreshold.color, affine.color);
    EXPECT_NE(spans.color, affine.color);
    belowThreshold.rasterizer.areaThreshold = 204800;
    belowThreshold.Triangle(RenderMode::Color, v[0], v[1], v[2]);
    EXPECT_EQ(belowThreshold.color, spans.color);
}

// Rows whose values do not change along them are filled in one go. The span
// path draws the same triangles pixel by pixel, and with w = 1 its values are
// exactly the affine path's: both must leave the same colour and depth in
// every mode, over random buffers, keyed texels, depth tests and clipping
// included. Two vertices share a row and their values, so every x gradient
// is 0 while the values may change from row to row.
TEST(Triangle, FlatRowsMatchThePixelByPixelSpanPath) {
    Lcg rng{2024};
    auto value = [&] { return static_cast<int32_t>(static_cast<uint32_t>(rng.Next(1 << 16)) << 16 | static_cast<uint32_t>(rng.Next(1 << 16))); };
    std::vector<uint16_t> texels(16);
    for (int mode = 0; mode < kRenderModeCount; ++mode) {
        for (int i = 0; i < 60; ++i) {
            const int32_t y0 = rng.Next(40 * 16) - 8 * 16, y1 = rng.Next(40 * 16) - 8 * 16;
            PipelineVertex top = Vertex(rng.Next(48 * 16) - 8 * 16, y0, value());
            for (int32_t& v : top.varyings) v = value();
            PipelineVertex twin = top;
            twin.x = rng.Next(48 * 16) - 8 * 16;
            // Every third triangle has one value set throughout.
            PipelineVertex other = top;
            other.x = rng.Next(48 * 16) - 8 * 16;
            other.y = y1;
            if (i % 3 != 0) {
                other.z = value();
                for (int32_t& v : other.varyings) v = value();
            }
            if (DoubledArea(top, twin, other) < 0) std::swap(top, twin);
            for (uint16_t& t : texels) t = rng.Next(4) == 0 ? 0xF810 : static_cast<uint16_t>(rng.Next(1 << 16));
            Canvas affine(32, 24), spans(32, 24);
            for (size_t k = 0; k < affine.color.size(); ++k) {
                affine.color[k] = spans.color[k] = static_cast<uint16_t>(rng.Next(1 << 16));
                affine.depth[k] = spans.depth[k] = static_cast<uint16_t>(rng.Next(1 << 16));
            }
            affine.Bind(texels, 4, 4);
            spans.Bind(texels, 4, 4);
            spans.rasterizer.subdividedSpans = 1;
            affine.Triangle(static_cast<RenderMode>(mode), top, twin, other);
            spans.Triangle(static_cast<RenderMode>(mode), top, twin, other);
            ASSERT_EQ(affine.color, spans.color) << "mode " << mode << ", triangle " << i;
            ASSERT_EQ(affine.depth, spans.depth) << "mode " << mode << ", triangle " << i;
        }
    }
}

TEST(SpanFiller, RunsOfSixteenAndTheRemainder) {
    Canvas canvas(40, 1);
    swr::PixelTarget target;
    ASSERT_TRUE(swr::LoadPixelTarget<RenderMode::PlainZ>(canvas.rasterizer, &target));
    swr::SpanGradients gradients{};
    gradients.dx[0] = kOne;  // z grows by one depth unit per pixel
    swr::TriangleEdge left{}, right{};
    left.gradients = &gradients;
    const struct {
        int32_t leftX, rightX, clipX0;
        std::vector<uint16_t> depths;  // from column 0
    } cases[] = {
        // A remainder of 3 steps z by 1.0 * 21845 * 3 / 65536 = 65535.
        {0, 3, 0, {0, 0, 1, 0xFFFF}},
        {0, 16, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFFFF}},
        {0, 17, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xFFFF}},
        {0, 15, 0, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xFFFF}},
        {-2, 3, 1, {0xFFFF, 3, 4, 0xFFFF}},  // starts at the clip with the clip column's value
        {5, 5, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {6, 3, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
    };
    for (const auto& c : cases) {
        std::fill(canvas.depth.begin(), canvas.depth.end(), 0xFFFF);
        left.x = c.leftX;
        right.x = c.rightX;
        swr::FillSpan<RenderMode::PlainZ>(target, left, right, c.clipX0, 40);
        for (size_t x = 0; x < c.depths.size(); ++x) EXPECT_EQ(canvas.Depth(static_cast<int>(x), 0), c.depths[x]) << c.leftX << ".." << c.rightX << " at " << x;
    }
}

}  // namespace
