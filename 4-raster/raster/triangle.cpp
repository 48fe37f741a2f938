// The triangle walk shared by all sixteen render modes: reject, doubled area,
// y sort, exactly stepped edges with the top-left fill rule, and per row
// either the mode's own affine pixel loop or its perspective span filler.
#include <algorithm>
#include <array>
#include <cstring>

#include "raster/fixed_divide.h"
#include "raster/fixed_math.h"
#include "raster/pixel_rules.h"
#include "raster/rasterizer.h"
#include "raster/triangle_records.h"
#include "runtime/int_math.h"

namespace swr {

namespace {

using intmath::WrapAdd;
using intmath::WrapMul;
using intmath::WrapSub;

// Vertices beyond +-2048 pixels, or triangles spanning 2048 pixels or more,
// would overflow the 32-bit area and edge terms; they are dropped. Clipped
// triangles of any target up to 2048 pixels stay inside.
constexpr int32_t kGuardBand = 1 << 15;  // 28.4 units

template <RenderMode M, bool kPerspective>
struct Layout {
    using T = ModeTraits<M>;
    static constexpr int kQ = (kPerspective && T::kVaryings > 0) ? 1 : 0;
    static constexpr int kSlots = kQ + T::kValues;
};

// A vertex's values in slot order: 1/w, z, varyings (over w on the
// perspective path).
template <RenderMode M, bool kPerspective>
std::array<int32_t, Layout<M, kPerspective>::kSlots> VertexSlots(const PipelineVertex& v) {
    using T = ModeTraits<M>;
    std::array<int32_t, Layout<M, kPerspective>::kSlots> slots{};
    int k = 0;
    int32_t q = 0;
    if constexpr (Layout<M, kPerspective>::kQ == 1) {
        q = FixedReciprocal(v.w);
        slots[k++] = q;
    }
    if constexpr (T::kDepth) slots[k++] = v.z;
    for (int j = 0; j < T::kVaryings; ++j) slots[k++] = kPerspective ? FixedMul(v.varyings[j], q) : v.varyings[j];
    return slots;
}

// (-inv * (a * b - c * d)) >> 28 with 64-bit products, the product with -inv
// kept to its low 64 bits.
int32_t Gradient(int32_t inv, int64_t a_b, int64_t c_d) {
    const uint64_t inner = static_cast<uint64_t>(a_b - c_d);
    const uint64_t product = inner * static_cast<uint64_t>(-static_cast<int64_t>(inv));
    return static_cast<int32_t>(static_cast<int64_t>(product) >> 28);
}

// Sets the edge from upper vertex v to lower vertex w; false when it covers
// no row.
template <int kSlots>
bool SetUpEdge(const PipelineVertex& v, const PipelineVertex& w, const int32_t* vSlots, const SpanGradients& g,
               TriangleEdge* e) {
    const int32_t firstRow = (v.y + 15) >> 4;
    const int32_t rows = ((w.y + 15) >> 4) - firstRow;
    e->rowsLeft = rows;
    if (rows <= 0) return false;
    const int32_t dx = w.x - v.x;
    const int32_t dy = w.y - v.y;
    e->errorModulus = 16 * dy;
    FloorDivMod(v.x * dy + dx * (16 * firstRow - v.y) + 16 * dy - 1, 16 * dy, &e->x, &e->error);
    FloorDivMod(16 * dx, 16 * dy, &e->xStep, &e->errorIncrement);
    e->row = firstRow;
    e->gradients = &g;
    const int32_t offsetX = 16 * e->x - v.x;
    const int32_t offsetY = 16 * firstRow - v.y;
    for (int k = 0; k < kSlots; ++k) {
        e->values[k] = WrapAdd(WrapAdd(vSlots[k], WrapMul(g.dx[k], offsetX) >> 4), WrapMul(g.dy[k], offsetY) >> 4);
        e->steps[k] = WrapAdd(WrapMul(g.dx[k], e->xStep), g.dy[k]);
    }
    return true;
}

template <int kSlots>
inline void StepEdge(TriangleEdge* e) {
    e->x += e->xStep;
    e->error += e->errorIncrement;
    e->row += 1;
    e->rowsLeft -= 1;
#pragma GCC unroll 10
    for (int k = 0; k < kSlots; ++k) e->values[k] = WrapAdd(e->values[k], e->steps[k]);
    if (e->error >= e->errorModulus) {
        e->x += 1;
        e->error -= e->errorModulus;
#pragma GCC unroll 10
        for (int k = 0; k < kSlots; ++k) e->values[k] = WrapAdd(e->values[k], e->gradients->dx[k]);
    }
}

// Pixels a depth run holds: the stored depths of one run are compared with
// its nearest depth at once (one 16-byte vector on a PC, four 32-bit words
// on the handheld).
constexpr int32_t kDepthRun = 8;

// True when every one of the kDepthRun stored depths from `stored` is nearer
// than `depth`: the pixel test (stored < depth fails) then fails for all of
// them at any depth from `depth` on.
inline bool RunNearer(const uint16_t* stored, uint16_t depth) {
    using Depths = uint16_t __attribute__((vector_size(2 * kDepthRun)));
    Depths run;
    std::memcpy(&run, stored, sizeof run);
    const auto nearer = run < depth;  // each lane all ones or zero
    uint64_t halves[sizeof nearer / 8];
    std::memcpy(halves, &nearer, sizeof nearer);
    uint64_t all = ~uint64_t{0};
    for (const uint64_t half : halves) all &= half;
    return all == ~uint64_t{0};
}

// One row of the affine path: the mode's pixel steps from max(left x, x0) to
// min(right x, x1), every value advancing by its x gradient per pixel.
// Depth modes step z alone over pixels that fail and work out the varyings
// afresh where a pixel passes, i pixels on (the sum i steps reach, in the
// same 32-bit arithmetic); and they skip a run of kDepthRun pixels whose
// nearest depth fails against every stored depth, since no pixel of it would
// pass. The nearest depth is at one end of the run when z does not wrap
// along the row, which is checked once per row (a row whose z wraps is
// tested pixel by pixel).
// Not vectorised: packing the values into one vector register would keep
// them in memory between pixels.
template <RenderMode M>
[[gnu::optimize("no-tree-vectorize")]] void DrawAffineRow(const PixelTarget& t, const TriangleEdge& left, int32_t rightX) {
    constexpr int kValues = ModeTraits<M>::kValues;
    const int32_t start = std::max(left.x, t.clipX0);
    const int32_t end = std::min(rightX, t.clipX1);
    if (start >= end) return;
    const int32_t* dx = left.gradients->dx;
    const uint32_t skipped = static_cast<uint32_t>(start - left.x);
    const size_t first = t.Index(start, left.row);
    const size_t stop = first + static_cast<size_t>(end - start);
    if constexpr (!ModeTraits<M>::kDepth) {
        std::array<uint32_t, kValues> value;
        std::array<uint32_t, kValues> step;
#pragma GCC unroll 10
        for (int k = 0; k < kValues; ++k) {
            step[k] = static_cast<uint32_t>(dx[k]);
            value[k] = static_cast<uint32_t>(left.values[k]) + step[k] * skipped;
        }
        for (size_t index = first; index < stop; ++index) {
            ShadePixel<M>(t, index, value.data());
#pragma GCC unroll 10
            for (int k = 0; k < kValues; ++k) value[k] += step[k];
        }
    } else {
        const uint32_t zStep = static_cast<uint32_t>(dx[0]);
        uint32_t z = static_cast<uint32_t>(left.values[0]) + zStep * skipped;
        const int64_t zLast = int64_t{z} + int64_t{dx[0]} * (end - start - 1);
        const bool runs = end - start >= kDepthRun && zLast >= 0 && zLast <= int64_t{UINT32_MAX};
        const uint32_t nearestOffset = dx[0] < 0 ? zStep * (kDepthRun - 1) : 0;
        size_t index = first;
        for (;;) {
            // Failing pixels: z alone moves.
            for (;;) {
                while (runs && stop - index >= kDepthRun &&
                       RunNearer(t.depth + index, static_cast<uint16_t>((z + nearestOffset) >> 16))) {
                    z += zStep * kDepthRun;
                    index += kDepthRun;
                }
                const size_t limit = std::min(stop, index + kDepthRun);
                while (index < limit && !DepthPasses(t, index, z)) {
                    z += zStep;
                    ++index;
                }
                if (index == stop) return;
                if (index < limit) break;
            }
            // Passing pixels, from the varyings at this pixel, i pixels right
            // of the edge.
            const uint32_t i = skipped + static_cast<uint32_t>(index - first);
            std::array<uint32_t, kValues - 1> varyings;
            std::array<uint32_t, kValues - 1> step;
#pragma GCC unroll 10
            for (int k = 1; k < kValues; ++k) {
                step[k - 1] = static_cast<uint32_t>(dx[k]);
                varyings[k - 1] = static_cast<uint32_t>(left.values[k]) + step[k - 1] * i;
            }
            do {
                t.depth[index] = static_cast<uint16_t>(z >> 16);
                ShadeColor<M>(t, index, varyings.data());
                z += zStep;
#pragma GCC unroll 10
                for (int k = 0; k < kValues - 1; ++k) varyings[k] += step[k];
                ++index;
            } while (index < stop && DepthPasses(t, index, z));
            if (index == stop) return;
        }
    }
}

// One row of a triangle whose values do not change along a row (every x
// gradient 0): the pixel steps give one depth and one colour for the whole
// row, so they are worked out once and the row is filled with them.
template <RenderMode M>
void FillFlatRow(const PixelTarget& t, const TriangleEdge& left, int32_t rightX) {
    using T = ModeTraits<M>;
    const int32_t start = std::max(left.x, t.clipX0);
    const int32_t end = std::min(rightX, t.clipX1);
    if (start >= end) return;
    std::array<uint32_t, T::kValues> values;
    for (int k = 0; k < T::kValues; ++k) values[k] = static_cast<uint32_t>(left.values[k]);
    const uint32_t* varyings = values.data() + (T::kDepth ? 1 : 0);
    uint32_t texel = 0;
    bool keyed = false;
    if constexpr (T::kTexture) {
        texel = t.Texel(varyings[T::kU], varyings[T::kU + 1]);
        keyed = texel == t.key;
    }
    const uint16_t colour = PixelColor<M>(texel, varyings);
    const size_t index = t.Index(start, left.row);
    const size_t n = static_cast<size_t>(end - start);
    uint16_t* c = t.color + index;
    if constexpr (!T::kDepth) {
        if (!keyed) std::fill_n(c, n, colour);
    } else {
        // The depth is written where the test passes, keyed texel or not.
        const uint16_t d = static_cast<uint16_t>(values[0] >> 16);
        uint16_t* z = t.depth + index;
        for (size_t i = 0; i < n; ++i) {
            const bool pass = z[i] >= d;
            z[i] = pass ? d : z[i];
            c[i] = pass && !keyed ? colour : c[i];
        }
    }
}

template <RenderMode M, bool kPerspective>
void WalkTriangle(const PixelTarget& t, const PipelineVertex* const p[3], const PipelineVertex* top,
                  const PipelineVertex* mid, const PipelineVertex* bottom, bool midOnLeft, int32_t area) {
    constexpr int kSlots = Layout<M, kPerspective>::kSlots;
    SpanGradients g{};
    std::array<std::array<int32_t, kSlots>, 3> slots;
    for (int i = 0; i < 3; ++i) slots[i] = VertexSlots<M, kPerspective>(*p[i]);
    if constexpr (kSlots > 0) {
        const int32_t inv = FixedReciprocalPrecise(area);
        const int32_t e1x = p[0]->x - p[1]->x, e1y = p[0]->y - p[1]->y;
        const int32_t e2x = p[2]->x - p[0]->x, e2y = p[2]->y - p[0]->y;
        for (int k = 0; k < kSlots; ++k) {
            const int32_t d1 = WrapSub(slots[0][k], slots[1][k]);
            const int32_t d2 = WrapSub(slots[2][k], slots[0][k]);
            g.dx[k] = Gradient(inv, intmath::Mul64(e1y, d2), intmath::Mul64(d1, e2y));
            g.dy[k] = Gradient(inv, intmath::Mul64(d1, e2x), intmath::Mul64(d2, e1x));
        }
    }
    auto slotsOf = [&](const PipelineVertex* v) { return slots[v == p[0] ? 0 : (v == p[1] ? 1 : 2)].data(); };
    // Chosen per triangle: rows without change along them are filled.
    [[maybe_unused]] const bool flatRows = std::all_of(g.dx, g.dx + kSlots, [](int32_t d) { return d == 0; });

    TriangleEdge topMid, topBottom, midBottom;
    const bool upper = SetUpEdge<kSlots>(*top, *mid, slotsOf(top), g, &topMid);
    SetUpEdge<kSlots>(*top, *bottom, slotsOf(top), g, &topBottom);
    const bool lower = SetUpEdge<kSlots>(*mid, *bottom, slotsOf(mid), g, &midBottom);

    // Only the left edge carries values; the right one is stepped in x alone.
    auto walk = [&](TriangleEdge* left, TriangleEdge* right, int32_t rows) {
        for (; rows > 0; --rows) {
            if (t.RowDrawn(left->row)) {
                if constexpr (kPerspective) {
                    FillSpan<M>(t, *left, *right, t.clipX0, t.clipX1);
                } else if (flatRows) {
                    FillFlatRow<M>(t, *left, right->x);
                } else {
                    DrawAffineRow<M>(t, *left, right->x);
                }
            }
            StepEdge<kSlots>(left);
            StepEdge<0>(right);
        }
    };
    if (midOnLeft) {
        if (upper) walk(&topMid, &topBottom, topMid.rowsLeft);
        if (lower) walk(&midBottom, &topBottom, midBottom.rowsLeft);
    } else {
        if (upper) walk(&topBottom, &topMid, topMid.rowsLeft);
        if (lower) walk(&topBottom, &midBottom, midBottom.rowsLeft);
    }
}

}  // namespace

template <RenderMode M>
void RasterizerSubdivAffine::RasterizeTriangle(const PipelineVertex* p0, const PipelineVertex* p1,
                                               const PipelineVertex* p2) {
    PixelTarget t;
    if (!LoadPixelTarget<M>(*this, &t)) return;
    const int32_t xMin = std::min({p0->x, p1->x, p2->x}), xMax = std::max({p0->x, p1->x, p2->x});
    const int32_t yMin = std::min({p0->y, p1->y, p2->y}), yMax = std::max({p0->y, p1->y, p2->y});
    if ((xMin >> 4) >= t.clipX1 || (yMin >> 4) >= t.clipY1 || (xMax >> 4) < t.clipX0 || (yMax >> 4) < t.clipY0) return;
    if (xMin < -kGuardBand || yMin < -kGuardBand || xMax >= kGuardBand || yMax >= kGuardBand) return;
    if (xMax - xMin >= kGuardBand || yMax - yMin >= kGuardBand) return;

    const int32_t area = (p0->x - p1->x) * (p2->y - p0->y) - (p0->y - p1->y) * (p2->x - p0->x);
    if (area <= 15) return;

    // Sorted by y; the flag says whether the middle vertex lies left of the
    // long edge, which it does exactly when the order is a rotation of the
    // given one.
    const PipelineVertex *top, *mid, *bottom;
    bool midOnLeft;
    if (p0->y < p1->y) {
        if (p0->y < p2->y) {
            if (p1->y < p2->y) {
                top = p0, mid = p1, bottom = p2, midOnLeft = true;
            } else {
                top = p0, mid = p2, bottom = p1, midOnLeft = false;
            }
        } else {
            top = p2, mid = p0, bottom = p1, midOnLeft = true;
        }
    } else if (p1->y >= p2->y) {
        top = p2, mid = p1, bottom = p0, midOnLeft = false;
    } else if (p0->y < p2->y) {
        top = p1, mid = p0, bottom = p2, midOnLeft = false;
    } else {
        top = p1, mid = p2, bottom = p0, midOnLeft = true;
    }

    const PipelineVertex* const given[3] = {p0, p1, p2};
    if (subdividedSpans != 0 && area >= areaThreshold) {
        WalkTriangle<M, true>(t, given, top, mid, bottom, midOnLeft, area);
    } else {
        WalkTriangle<M, false>(t, given, top, mid, bottom, midOnLeft, area);
    }
}

#define PRESS_TRIANGLE_ROUTINE(mode)                                                                     \
    template void RasterizerSubdivAffine::RasterizeTriangle<RenderMode::mode>(                           \
        const PipelineVertex*, const PipelineVertex*, const PipelineVertex*);
PRESS_TRIANGLE_ROUTINE(Plain)
PRESS_TRIANGLE_ROUTINE(PlainZ)
PRESS_TRIANGLE_ROUTINE(Lit)
PRESS_TRIANGLE_ROUTINE(LitZ)
PRESS_TRIANGLE_ROUTINE(Color)
PRESS_TRIANGLE_ROUTINE(ColorZ)
PRESS_TRIANGLE_ROUTINE(ColorLit)
PRESS_TRIANGLE_ROUTINE(ColorLitZ)
PRESS_TRIANGLE_ROUTINE(Tex)
PRESS_TRIANGLE_ROUTINE(TexZ)
PRESS_TRIANGLE_ROUTINE(TexLit)
PRESS_TRIANGLE_ROUTINE(TexLitZ)
PRESS_TRIANGLE_ROUTINE(TexColor)
PRESS_TRIANGLE_ROUTINE(TexColorZ)
PRESS_TRIANGLE_ROUTINE(TexColorLit)
PRESS_TRIANGLE_ROUTINE(TexColorLitZ)
#undef PRESS_TRIANGLE_ROUTINE

}  // namespace swr
