/*
 * Fills one row of a perspective-corrected triangle between two edges, cut to the columns clipX0
 * to clipX1. The left edge carries the slot values (1/w first when the mode has varyings, then z,
 * then the varyings over w) and their per-column gradients. The row is split into runs of 16
 * pixels plus a shorter tail; SetUpRun divides by w only at each run's two ends, and DrawRun steps
 * the values linearly between them, shading each pixel through ShadePixel.
 */
#include <algorithm>
#include <array>

#include "raster/fixed_divide.h"
#include "raster/fixed_math.h"
#include "raster/triangle_records.h"
#include "runtime/int_math.h"

namespace swr {

namespace {

using intmath::WrapAdd;
using intmath::WrapMul;
using intmath::WrapSub;

// Per-pixel values of one run: starts and steps of z and the varyings, in the
// order ShadePixel takes them.
template <RenderMode M>
struct Run {
    static constexpr int kValues = ModeTraits<M>::kValues;
    std::array<uint32_t, kValues> value;
    std::array<uint32_t, kValues> step;
};

// Sets up a run of n pixels from the slot bases (1/w, z, varyings / w).
// Runs of 16 divide the varying steps by 16 with truncation toward zero,
// shorter ones multiply by 1/n.
template <RenderMode M>
void SetUpRun(const int32_t* base, const int32_t* dx, int32_t n, Run<M>* run) {
    using T = ModeTraits<M>;
    constexpr int kQ = T::kVaryings > 0 ? 1 : 0;
    // Needed only for a tail run of 1 to 15 pixels; a run of 16 divides by shifting instead.
    const int32_t reciprocalN = (n == 16) ? 0 : FixedReciprocal(intmath::Shl(n, 16));
    int k = 0;
    if constexpr (T::kDepth) {
        run->value[0] = static_cast<uint32_t>(base[kQ]);
        run->step[0] = static_cast<uint32_t>((n == 16) ? dx[kQ] : FixedMul(WrapMul(n, dx[kQ]), reciprocalN));
        k = 1;
    }
    if constexpr (T::kVaryings > 0) {
        const int32_t w0 = FixedReciprocal(base[0]);
        // 1/w at the pixel just past the run, so the steps carry the run's values onto the exact
        // start of the next run.
        const int32_t w1 = FixedReciprocal(WrapAdd(base[0], WrapMul(n, dx[0])));
        constexpr int kFirst = kQ + (T::kDepth ? 1 : 0);
        for (int j = 0; j < T::kVaryings; ++j, ++k) {
            const int32_t a0 = FixedMul(base[kFirst + j], w0);
            const int32_t a1 = FixedMul(WrapAdd(base[kFirst + j], WrapMul(n, dx[kFirst + j])), w1);
            const int32_t difference = WrapSub(a1, a0);
            // Adding 15 to a negative difference makes the arithmetic shift truncate toward zero:
            // -17 gives (-2) >> 4 = -1, not the floor -2.
            const int32_t step = (n == 16) ? ((difference < 0 ? difference + 15 : difference) >> 4)
                                           : FixedMul(difference, reciprocalN);
            run->value[k] = static_cast<uint32_t>(a0);
            run->step[k] = static_cast<uint32_t>(step);
        }
    }
}

// Values in registers: unrolled over the values, not vectorised across them.
template <RenderMode M>
[[gnu::optimize("no-tree-vectorize")]] void DrawRun(const PixelTarget& target, size_t index, int32_t count,
                                                    Run<M> run) {
    for (int32_t i = 0; i < count; ++i, ++index) {
        ShadePixel<M>(target, index, run.value.data());
#pragma GCC unroll 10
        // Unsigned addition, so the stepping wraps modulo 2^32 instead of overflowing.
        for (int k = 0; k < Run<M>::kValues; ++k) run.value[k] += run.step[k];
    }
}

}  // namespace

template <RenderMode M>
void FillSpan(const PixelTarget& target, const TriangleEdge& left, const TriangleEdge& right, int32_t clipX0,
              int32_t clipX1) {
    using T = ModeTraits<M>;
    constexpr int kSlots = (T::kVaryings > 0 ? 1 : 0) + T::kValues;
    int32_t start = left.x;
    const int32_t end = std::min(right.x, clipX1);
    std::array<int32_t, kSlots> base;
    std::copy_n(left.values, kSlots, base.begin());
    const int32_t* dx = left.gradients->dx;
    // Columns left of the clip are skipped by advancing every slot by their count times its
    // gradient, so the first drawn pixel gets the values an unclipped walk would reach.
    if (start < clipX0) {
        const int32_t skipped = clipX0 - start;
        for (int k = 0; k < kSlots; ++k) base[k] = WrapAdd(base[k], WrapMul(skipped, dx[k]));
        start = clipX0;
    }
    // The right edge's column is exclusive; an empty or fully clipped span draws nothing.
    if (start >= end) return;
    size_t index = target.Index(start, left.row);
    Run<M> run;
    // E.g. a span from column 3 to 40 is drawn as runs at 3 to 18 and 19 to 34, then a tail of 5
    // pixels at 35 to 39.
    while (end - start >= 16) {
        SetUpRun<M>(base.data(), dx, 16, &run);
        DrawRun<M>(target, index, 16, run);
        // The next run starts from the exact values, not the stepped ones.
        for (int k = 0; k < kSlots; ++k) base[k] = WrapAdd(base[k], WrapMul(16, dx[k]));
        start += 16;
        index += 16;
    }
    const int32_t n = end - start;
    if (n == 0) return;
    SetUpRun<M>(base.data(), dx, n, &run);
    DrawRun<M>(target, index, n, run);
}

// Explicit instantiations, one per mode, so the triangle walk in another file can link to each
// FillSpan<M>.
#define PRESS_SPAN_FILLER(mode)                                                                            \
    template void FillSpan<RenderMode::mode>(const PixelTarget&, const TriangleEdge&, const TriangleEdge&, \
                                             int32_t, int32_t);
PRESS_SPAN_FILLER(Plain)
PRESS_SPAN_FILLER(PlainZ)
PRESS_SPAN_FILLER(Lit)
PRESS_SPAN_FILLER(LitZ)
PRESS_SPAN_FILLER(Color)
PRESS_SPAN_FILLER(ColorZ)
PRESS_SPAN_FILLER(ColorLit)
PRESS_SPAN_FILLER(ColorLitZ)
PRESS_SPAN_FILLER(Tex)
PRESS_SPAN_FILLER(TexZ)
PRESS_SPAN_FILLER(TexLit)
PRESS_SPAN_FILLER(TexLitZ)
PRESS_SPAN_FILLER(TexColor)
PRESS_SPAN_FILLER(TexColorZ)
PRESS_SPAN_FILLER(TexColorLit)
PRESS_SPAN_FILLER(TexColorLitZ)
#undef PRESS_SPAN_FILLER

}  // namespace swr
