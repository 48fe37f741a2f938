// Whatever the clip rectangle and the coordinates, no routine writes outside
// the target: the buffers here are exactly the target's size, so ASan sees
// any stray write, and UBSan any overflow in the set-up arithmetic.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "tests/raster/canvas.h"

namespace {

using rastertest::Canvas;
using rastertest::kOne;
using rastertest::Vertex;

// A vertex whose varyings make every mode draw a non-black pixel: u = v = 0,
// white, light 200.
PipelineVertex Shaded(RenderMode mode, int32_t x, int32_t y) {
    PipelineVertex v = Vertex(x, y, 0x00100000);
    int k = HasTexture(mode) ? 2 : 0;
    if (HasColor(mode))
        for (int i = 0; i < 3; ++i) v.varyings[k++] = kOne;
    if (HasLight(mode)) v.varyings[k] = 200 * kOne;
    return v;
}

size_t CountDrawn(const Canvas& canvas) {
    size_t n = 0;
    for (uint16_t c : canvas.color) n += (c != 0);
    return n;
}

TEST(Bounds, ClipRectangleIsCutToTheTarget) {
    Canvas screen(320, 240);
    auto& r = screen.rasterizer;
    r.SetClipRect(-5, 10, 20, 30);
    EXPECT_EQ((std::vector<int32_t>{r.clipX0, r.clipY0, r.clipX1, r.clipY1}), (std::vector<int32_t>{0, 10, 15, 40}));
    r.SetClipRect(-50, -50, 20, 20);
    EXPECT_EQ((std::vector<int32_t>{r.clipX0, r.clipY0, r.clipX1, r.clipY1}), (std::vector<int32_t>{0, 0, 0, 0}));
    Canvas small(8, 6);
    small.rasterizer.SetClipRect(-10, -10, 1000, 1000);
    EXPECT_EQ((std::vector<int32_t>{small.rasterizer.clipX0, small.rasterizer.clipY0, small.rasterizer.clipX1,
                                    small.rasterizer.clipY1}),
              (std::vector<int32_t>{0, 0, 8, 6}));
    small.rasterizer.SetClipRect(INT_MAX, INT_MAX, INT_MAX, INT_MAX);
    EXPECT_GE(small.rasterizer.clipX0, small.rasterizer.clipX1);
}

TEST(Bounds, EveryRoutineStaysInsideATargetSmallerThanItsClipRectangle) {
    for (int m = 0; m < kRenderModeCount; ++m) {
        const auto mode = static_cast<RenderMode>(m);
        for (int perspective = 0; perspective < 2; ++perspective) {
            Canvas canvas(8, 6);
            canvas.Bind(std::vector<uint16_t>(16, 0x1234), 4, 4);
            canvas.rasterizer.subdividedSpans = static_cast<uint8_t>(perspective);
            // As if set before the target shrank: every routine bounds it again.
            canvas.rasterizer.clipX0 = -100;
            canvas.rasterizer.clipY0 = -100;
            canvas.rasterizer.clipX1 = 1000;
            canvas.rasterizer.clipY1 = 1000;
            canvas.Triangle(mode, Shaded(mode, -400, -300), Shaded(mode, -400, 900), Shaded(mode, 900, -300));
            canvas.Line(mode, Shaded(mode, -200, -100), Shaded(mode, 700, 500));
            canvas.Line(mode, Shaded(mode, 700, 3), Shaded(mode, -700, 90));
            for (int32_t x : {-16, 0, 127, 128, 500})
                for (int32_t y : {-16, 0, 95, 96, 500}) canvas.Point(mode, Shaded(mode, x, y));
            EXPECT_EQ(CountDrawn(canvas), 48u) << m;
        }
    }
}

// A depth-tested row may test and write whole runs of pixels at once: those
// of the target's last row, ending at its last pixel, must all lie inside
// the buffers, whatever the row's first column and length.
TEST(Bounds, DepthTestedRowsEndingAtTheLastPixelStayInside) {
    constexpr int32_t kWidth = 13, kHeight = 6;
    for (int m = 0; m < kRenderModeCount; ++m) {
        const auto mode = static_cast<RenderMode>(m);
        if (!HasDepth(mode)) continue;
        for (int32_t first = 0; first < kWidth; ++first) {
            Canvas canvas(kWidth, kHeight);
            canvas.Bind(std::vector<uint16_t>(16, 0x1234), 4, 4);
            // Only the last row's sample points, from column `first` on, lie
            // inside: the left edge just before `first`, the right far beyond.
            // Depth changes along the row (a flat row is filled, not tested).
            PipelineVertex far = Shaded(mode, 40 * 16, 16 * kHeight);
            far.z = 0x01000000;
            canvas.Triangle(mode, Shaded(mode, 16 * first - 1, 16 * kHeight - 24),
                            Shaded(mode, 16 * first - 1, 16 * kHeight), far);
            EXPECT_EQ(CountDrawn(canvas), static_cast<size_t>(kWidth - first)) << m << " from " << first;
        }
    }
}

TEST(Bounds, CoordinatesAnywhereInTheRangeDrawNothingWrong) {
    const int32_t far[] = {INT_MIN, INT_MIN + 15, -(1 << 20), -(1 << 15) - 1, -5, 0, 77, 1 << 15, 1 << 24, INT_MAX - 15, INT_MAX};
    for (RenderMode mode : {RenderMode::ColorLitZ, RenderMode::Plain, RenderMode::TexColorZ}) {
        Canvas canvas(8, 6);
        canvas.Bind(std::vector<uint16_t>(4, 0x1234), 2, 2);
        for (int32_t ax : far)
            for (int32_t by : far)
                for (int32_t cx : {INT_MIN, 40, INT_MAX}) {
                    canvas.Triangle(mode, Shaded(mode, ax, 10), Shaded(mode, 20, by), Shaded(mode, cx, cx));
                    canvas.Triangle(mode, Shaded(mode, ax, by), Shaded(mode, by, ax), Shaded(mode, cx, 40));
                    canvas.Point(mode, Shaded(mode, ax, by));
                }
        // Long lines take one step per pixel; keep them to a million steps.
        for (int32_t a : {-(1 << 24), 0, 1 << 24})
            for (int32_t b : {-(1 << 24), 33, 1 << 24}) canvas.Line(mode, Shaded(mode, a, b), Shaded(mode, b, -a));
    }
}

TEST(Bounds, TexturedRoutinesWithoutTexelsDrawNothing) {
    for (int m = 8; m < kRenderModeCount; ++m) {
        const auto mode = static_cast<RenderMode>(m);
        for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, -1}, std::pair{4, 4}}) {
            Canvas canvas(8, 6);
            // 4x4 comes without texels: a null texture pointer.
            canvas.Bind(w == 4 ? std::vector<uint16_t>{} : std::vector<uint16_t>(16, 0x1234), w, h);
            for (int perspective = 0; perspective < 2; ++perspective) {
                canvas.rasterizer.subdividedSpans = static_cast<uint8_t>(perspective);
                canvas.Triangle(mode, Shaded(mode, 0, 0), Shaded(mode, 0, 96), Shaded(mode, 128, 0));
                canvas.Line(mode, Shaded(mode, 0, 0), Shaded(mode, 100, 80));
                canvas.Point(mode, Shaded(mode, 20, 20));
            }
            EXPECT_EQ(CountDrawn(canvas), 0u) << m << " " << w << "x" << h;
        }
    }
}

}  // namespace
