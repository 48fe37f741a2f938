// The affine triangle walk against its first, pixel-by-pixel form, kept here
// as the reference: on random and adversarial triangles over random colour
// and depth buffers, every render mode must leave the same pixels and depths
// (run rejection on depth and the cheaper set-up change no result).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "raster/fixed_divide.h"
#include "raster/fixed_math.h"
#include "raster/pixel_rules.h"
#include "raster/triangle_records.h"
#include "runtime/int_math.h"
#include "tests/raster/canvas.h"

namespace {

using intmath::WrapAdd;
using intmath::WrapMul;
using intmath::WrapSub;
using swr::PixelTarget;
using swr::SpanGradients;
using swr::TriangleEdge;

// ---- The reference: the affine walk as it was first written. ----

constexpr int32_t kGuardBand = 1 << 15;

// Packs a vertex's interpolated values in slot order: depth first when the mode tests depth, then
// each varying. Slot k of every vertex and of every gradient therefore refers to the same
// quantity.
template <RenderMode M>
std::array<int32_t, swr::ModeTraits<M>::kValues> RefSlots(const PipelineVertex& v) {
    std::array<int32_t, swr::ModeTraits<M>::kValues> slots{};
    int k = 0;
    if constexpr (swr::ModeTraits<M>::kDepth) slots[k++] = v.z;
    for (int j = 0; j < swr::ModeTraits<M>::kVaryings; ++j) slots[k++] = v.varyings[j];
    return slots;
}

// Scales the cross-product difference by the negated area reciprocal and keeps the 64-bit product
// shifted down by 28. The subtraction and the multiply run in uint64_t so an overflow wraps rather
// than being undefined; the final shift is on the signed value.
int32_t RefGradient(int32_t inv, int64_t a_b, int64_t c_d) {
    const uint64_t inner = static_cast<uint64_t>(a_b - c_d);
    const uint64_t product = inner * static_cast<uint64_t>(-static_cast<int64_t>(inv));
    return static_cast<int32_t>(static_cast<int64_t>(product) >> 28);
}

// Coordinates carry 16 sub-pixel units per pixel. This returns false when the edge crosses no
// sample row, and it writes rowsLeft either way.
template <int kSlots>
bool RefSetUpEdge(const PipelineVertex& v, const PipelineVertex& w, const int32_t* vSlots, const SpanGradients& g,
                  TriangleEdge* e) {
    // Both row bounds are ceilings of y/16, so row r counts when its sample at 16*r lies in [v.y,
    // w.y). For example, v.y=17 and w.y=30 give firstRow 2 and rows 0.
    const int32_t firstRow = (v.y + 15) >> 4;
    const int32_t rows = ((w.y + 15) >> 4) - firstRow;
    e->rowsLeft = rows;
    if (rows <= 0) return false;
    const int32_t dx = w.x - v.x;
    const int32_t dy = w.y - v.y;
    e->errorModulus = 16 * dy;
    // The start column is the ceiling, in pixels, of the edge's x at y = 16*firstRow; the
    // remainder becomes the error term. For v=(0,0) and w=(24,32), the numerator 511 over 512
    // gives x=0 and error=511.
    FloorDivMod(v.x * dy + dx * (16 * firstRow - v.y) + 16 * dy - 1, 16 * dy, &e->x, &e->error);
    // Each row moves x by floor(dx/dy) with remainder errorIncrement; for the example above, xStep
    // is 0 and errorIncrement is 384.
    FloorDivMod(16 * dx, 16 * dy, &e->xStep, &e->errorIncrement);
    e->row = firstRow;
    e->gradients = &g;
    // These are the offsets from the vertex to the first pixel, in sub-pixel units. Gradients are
    // per pixel, so each product below is shifted down by 4.
    const int32_t offsetX = 16 * e->x - v.x;
    const int32_t offsetY = 16 * firstRow - v.y;
    for (int k = 0; k < kSlots; ++k) {
        e->values[k] = WrapAdd(WrapAdd(vSlots[k], WrapMul(g.dx[k], offsetX) >> 4), WrapMul(g.dy[k], offsetY) >> 4);
        // One row step moves xStep columns and one row, so the value step is dx*xStep + dy. The
        // extra column of a correction adds dx once more in RefStepEdge.
        e->steps[k] = WrapAdd(WrapMul(g.dx[k], e->xStep), g.dy[k]);
    }
    return true;
}

template <int kSlots>
void RefStepEdge(TriangleEdge* e) {
    e->x += e->xStep;
    e->error += e->errorIncrement;
    e->row += 1;
    e->rowsLeft -= 1;
    for (int k = 0; k < kSlots; ++k) e->values[k] = WrapAdd(e->values[k], e->steps[k]);
    // Error starts below errorModulus and errorIncrement is a remainder below it, so one
    // correction per row is enough. In the example, 511+384=895 reaches 512, so x becomes 1 and
    // error becomes 383, matching the ceiling of 12/16 at row 1.
    if (e->error >= e->errorModulus) {
        e->x += 1;
        e->error -= e->errorModulus;
        for (int k = 0; k < kSlots; ++k) e->values[k] = WrapAdd(e->values[k], e->gradients->dx[k]);
    }
}

// Shades columns [max(left.x, clipX0), min(rightX, clipX1)), so the right edge's column is
// excluded and nothing is drawn when start >= end. Values are first advanced to the start column
// in uint32_t, which wraps like the Wrap helpers.
template <RenderMode M>
void RefRow(const PixelTarget& t, const TriangleEdge& left, int32_t rightX) {
    constexpr int kValues = swr::ModeTraits<M>::kValues;
    const int32_t start = std::max(left.x, t.clipX0);
    const int32_t end = std::min(rightX, t.clipX1);
    std::array<uint32_t, kValues> value;
    for (int k = 0; k < kValues; ++k) {
        value[k] = static_cast<uint32_t>(left.values[k]) +
                   static_cast<uint32_t>(left.gradients->dx[k]) * static_cast<uint32_t>(start - left.x);
    }
    for (int32_t x = start; x < end; ++x) {
        swr::ShadePixel<M>(t, t.Index(x, left.row), value.data());
        for (int k = 0; k < kValues; ++k) value[k] += static_cast<uint32_t>(left.gradients->dx[k]);
    }
}

template <RenderMode M>
void RefTriangle(const swr::RasterizerSubdivAffine& r, const PipelineVertex* p0, const PipelineVertex* p1,
                 const PipelineVertex* p2) {
    constexpr int kSlots = swr::ModeTraits<M>::kValues;
    PixelTarget t;
    if (!swr::LoadPixelTarget<M>(r, &t)) return;
    const int32_t xMin = std::min({p0->x, p1->x, p2->x}), xMax = std::max({p0->x, p1->x, p2->x});
    const int32_t yMin = std::min({p0->y, p1->y, p2->y}), yMax = std::max({p0->y, p1->y, p2->y});
    // The bounding box is converted to pixels by flooring shifts, and the triangle is dropped when
    // the box lies wholly outside the clip rectangle.
    if ((xMin >> 4) >= t.clipX1 || (yMin >> 4) >= t.clipY1 || (xMax >> 4) < t.clipX0 || (yMax >> 4) < t.clipY0) return;
    if (xMin < -kGuardBand || yMin < -kGuardBand || xMax >= kGuardBand || yMax >= kGuardBand) return;
    // Each coordinate lies in [-32768, 32768) and each extent is below 32768, so every difference
    // is at most 32767. Each area product is then at most 32767^2, and their difference, at most
    // 2147352578, fits int32_t.
    if (xMax - xMin >= kGuardBand || yMax - yMin >= kGuardBand) return;
    const int32_t area = (p0->x - p1->x) * (p2->y - p0->y) - (p0->y - p1->y) * (p2->x - p0->x);
    // This drops the other winding, degenerate triangles and very small ones; for example,
    // (0,0),(0,1),(15,0) has a doubled area of 15.
    if (area <= 15) return;
    const PipelineVertex* p[3] = {p0, p1, p2};
    std::array<int32_t, 3> order = {0, 1, 2};
    // stable_sort keeps the given order among equal y, which the rotation test below depends on
    // when two corners share a row.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return p[a]->y < p[b]->y; });
    const PipelineVertex *top = p[order[0]], *mid = p[order[1]], *bottom = p[order[2]];
    // The middle vertex lies left of the long edge when the sorted order is a
    // rotation of the given one.
    const bool midOnLeft = (order[1] - order[0] + 3) % 3 == 1;
    SpanGradients g{};
    std::array<std::array<int32_t, kSlots>, 3> slots;
    for (int i = 0; i < 3; ++i) slots[i] = RefSlots<M>(*p[i]);
    const int32_t inv = FixedReciprocalPrecise(area);
    const int32_t e1x = p0->x - p1->x, e1y = p0->y - p1->y;
    const int32_t e2x = p2->x - p0->x, e2y = p2->y - p0->y;
    for (int k = 0; k < kSlots; ++k) {
        const int32_t d1 = WrapSub(slots[0][k], slots[1][k]);
        const int32_t d2 = WrapSub(slots[2][k], slots[0][k]);
        // d1 and d2 are the value changes along edges e1 and e2. The plane's x gradient is (e1y*d2
        // - d1*e2y) over the area and its y gradient is (d1*e2x - d2*e1x) over the area.
        g.dx[k] = RefGradient(inv, intmath::Mul64(e1y, d2), intmath::Mul64(d1, e2y));
        g.dy[k] = RefGradient(inv, intmath::Mul64(d1, e2x), intmath::Mul64(d2, e1x));
    }
    TriangleEdge topMid, topBottom, midBottom;
    const bool upper = RefSetUpEdge<kSlots>(*top, *mid, slots[order[0]].data(), g, &topMid);
    // The long edge's result is not needed: when either half has rows, top-to-bottom has rows too.
    RefSetUpEdge<kSlots>(*top, *bottom, slots[order[0]].data(), g, &topBottom);
    const bool lower = RefSetUpEdge<kSlots>(*mid, *bottom, slots[order[1]].data(), g, &midBottom);
    // Rows that RowDrawn rejects are still stepped, so both edges stay on the current row. The
    // right edge steps only x, because only the left edge's values reach RefRow.
    auto walk = [&](TriangleEdge* left, TriangleEdge* right, int32_t rows) {
        for (; rows > 0; --rows) {
            if (t.RowDrawn(left->row)) RefRow<M>(t, *left, right->x);
            RefStepEdge<kSlots>(left);
            RefStepEdge<0>(right);
        }
    };
    // topBottom is shared by both halves, so the upper walk must run first; it leaves topBottom on
    // mid's first row, where midBottom starts. When upper is false, top and mid share a first row,
    // so topBottom is already there.
    if (midOnLeft) {
        if (upper) walk(&topMid, &topBottom, topMid.rowsLeft);
        if (lower) walk(&midBottom, &topBottom, midBottom.rowsLeft);
    } else {
        if (upper) walk(&topBottom, &topMid, topMid.rowsLeft);
        if (lower) walk(&topBottom, &midBottom, midBottom.rowsLeft);
    }
}

using RefRoutine = void (*)(const swr::RasterizerSubdivAffine&, const PipelineVertex*, const PipelineVertex*,
                            const PipelineVertex*);
// Holds one reference instantiation per render mode, indexed by the mode's integer value, as the
// test loop uses it.
constexpr auto kRefRoutines = RenderModeTable<RefRoutine>([]<RenderMode M>() { return &RefTriangle<M>; });

// ---- The cases. ----

struct Case {
    PipelineVertex v[3];
};

class Maker {
public:
    explicit Maker(uint32_t seed) : rng_(seed) {}
    // Both bounds are inclusive; Any returns all 32 bits of one engine draw.
    int32_t Between(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }
    int32_t Any() { return static_cast<int32_t>(rng_()); }

    // Depth near the buffer's values, or anywhere, or gently sloped (a few
    // depth units across the triangle, so runs pass and fail by a unit or
    // two), or near the wrap of z.
    int32_t Depth(int kind, int32_t gentleBase) {
        switch (kind) {
            case 0: return Between(0, 0x7FFFFFFF);
            case 1: return Any();
            case 2: return gentleBase + Between(-0x80000, 0x80000);
            default: {  // within 4.0 of 0 or of the wrap from INT32_MAX to INT32_MIN
                const uint32_t near = static_cast<uint32_t>(Between(-0x40000, 0x40000));
                return static_cast<int32_t>(near + (Between(0, 1) != 0 ? 0u : 0x80000000u));
            }
        }
    }

    Case Make(int shape, int32_t width, int32_t height) {
        Case c{};
        // The depth kind and gentle base are drawn once per case, so all three corners share them
        // and kind-2 depths differ by at most 0x100000.
        const int depthKind = Between(0, 3);
        const int32_t gentleBase = Between(0x1000000, 0x7E000000);
        for (PipelineVertex& v : c.v) {
            v.w = rastertest::kOne;
            v.z = Depth(depthKind, gentleBase);
            // Each varying is, with equal odds, either in [0, 4*kOne] or any 32-bit value.
            for (int32_t& value : v.varyings) value = Between(0, 1) != 0 ? Between(0, 4 * rastertest::kOne) : Any();
        }
        switch (shape) {
            case 0:  // small, anywhere on or off the target
                for (PipelineVertex& v : c.v) {
                    v.x = Between(-8 * 16, (width + 8) * 16);
                    v.y = Between(-8 * 16, (height + 8) * 16);
                }
                break;
            case 1: {  // a sliver: two corners close together, the third far
                const int32_t x = Between(0, width * 16), y = Between(0, height * 16);
                c.v[0].x = x, c.v[0].y = y;
                c.v[1].x = x + Between(-6, 6), c.v[1].y = y + Between(-6, 6);
                c.v[2].x = Between(-4 * 16, (width + 4) * 16), c.v[2].y = Between(-4 * 16, (height + 4) * 16);
                break;
            }
            case 2:  // huge, up to and past the guard band
                for (PipelineVertex& v : c.v) {
                    v.x = Between(-2100 * 16, 2100 * 16);
                    v.y = Between(-2100 * 16, 2100 * 16);
                }
                break;
            case 3:  // degenerate: on one line, or two corners the same
                c.v[0].x = Between(0, width * 16), c.v[0].y = Between(0, height * 16);
                // The copy also gives v[1] the depth and varyings of v[0]; an x offset of 0 leaves
                // two corners equal.
                c.v[1] = c.v[0];
                c.v[1].x += Between(-64, 64);
                // v[2] is v[0] reflected through v[1], with y jitter j. The doubled area is then
                // -offset*j, at most 64 in size, so both windings and both sides of the 15 cutoff
                // occur.
                c.v[2].x = 2 * c.v[1].x - c.v[0].x, c.v[2].y = 2 * c.v[1].y - c.v[0].y + Between(-1, 1);
                break;
            case 4: {  // corners a unit from pixel corners, or low triangles (short edges in y)
                const bool low = Between(0, 1) != 0;
                const int32_t y = Between(0, height * 16);
                for (PipelineVertex& v : c.v) {
                    // Each corner lies on a pixel corner, or one sub-pixel unit to either side of
                    // it.
                    v.x = Between(-2, width + 2) * 16 + Between(-1, 1);
                    // A low triangle keeps every corner within 40 sub-pixel units (2.5 rows) of y.
                    v.y = low ? y + Between(0, 40) : Between(-2, height + 2) * 16 + Between(-1, 1);
                }
                break;
            }
            default:  // wide: long rows across the whole target
                c.v[0].x = Between(-16 * 16, 0), c.v[0].y = Between(-16, height * 8);
                c.v[1].x = Between(width * 16, (width + 16) * 16), c.v[1].y = Between(0, height * 16);
                c.v[2].x = Between(0, width * 16), c.v[2].y = Between(height * 8, (height + 4) * 16);
                break;
        }
        // One case in four gets the same depth at all three corners, so every depth gradient is
        // zero.
        if (Between(0, 3) == 0) c.v[1].z = c.v[2].z = c.v[0].z;  // flat depth
        return c;
    }

    std::mt19937 rng_;
};

TEST(TriangleEquivalence, EveryModeDrawsWhatThePixelByPixelWalkDrew) {
    constexpr int32_t kWidth = 72, kHeight = 40;
    // A fixed seed makes std::mt19937 produce the same cases on every run.
    Maker make(20261214);
    for (int round = 0; round < 480; ++round) {
        // Mostly a small texture; now and then one of 65536 texels, the most
        // whose offsets fit 16 bits, or one of a row more.
        const bool large = round % 8 == 5 || round % 8 == 7;
        const int32_t textureWidth = large ? 256 : 8;
        // 256*256 is 65536 texels; 256*257 adds one row.
        const int32_t textureHeight = large ? (round % 8 == 5 ? 256 : 257) : 4;
        std::vector<uint16_t> texels(static_cast<size_t>(textureWidth * textureHeight));
        for (uint16_t& texel : texels) texel = make.Between(0, 3) == 0 ? 0xF810 : static_cast<uint16_t>(make.Any());
        // Colour keying is on in two rounds out of three.
        const uint8_t keyed = round % 3 != 0 ? 1 : 0;
        const Case c = make.Make(round % 6, kWidth, kHeight);
        // Buffers with stored depths around the triangle's, so that runs pass,
        // fail and mix.
        std::vector<uint16_t> color(kWidth * kHeight), depth(kWidth * kHeight);
        // Stored depths are 16 bits, so they are centred on the upper half of v[0].z; two thirds
        // lie within the spread of it and one third is random.
        const uint16_t around = static_cast<uint16_t>(static_cast<uint32_t>(c.v[0].z) >> 16);
        const int32_t spread = make.Between(0, 1) != 0 ? 600 : 12;
        for (size_t k = 0; k < color.size(); ++k) {
            color[k] = static_cast<uint16_t>(make.Any());
            depth[k] = make.Between(0, 2) == 0 ? static_cast<uint16_t>(make.Any())
                                               : static_cast<uint16_t>(around + make.Between(-spread, spread));
        }
        // The clip origin may be negative, and a random width or height may be 0, which gives an
        // empty clip.
        const int32_t clipX = make.Between(-2, 20), clipY = make.Between(-2, 10);
        const int32_t clipW = make.Between(0, 2) == 0 ? make.Between(0, kWidth) : kWidth;
        const int32_t clipH = make.Between(0, 2) == 0 ? make.Between(0, kHeight) : kHeight;
        // Row skipping is on in a quarter of rounds, and its offset alternates with the round's
        // parity.
        const int32_t skipMask = make.Between(0, 3) == 0 ? 1 : 0;
        for (int mode = 0; mode < kRenderModeCount; ++mode) {
            // Fresh canvases for each mode get identical buffers and state, so only the drawing
            // routine differs.
            rastertest::Canvas ours(kWidth, kHeight), theirs(kWidth, kHeight);
            for (rastertest::Canvas* canvas : {&ours, &theirs}) {
                canvas->color = color;
                canvas->depth = depth;
                canvas->Bind(texels, textureWidth, textureHeight);
                canvas->state.colorKeyEnabled = keyed;
                canvas->rasterizer.SetClipRect(clipX, clipY, clipW, clipH);
                canvas->rasterizer.rowSkipMask = skipMask;
                canvas->rasterizer.rowSkipOffset = round & 1;
                canvas->rasterizer.SetRenderMode(static_cast<RenderMode>(mode));
            }
            ours.rasterizer.DrawTriangle(&c.v[0], &c.v[1], &c.v[2]);
            kRefRoutines[static_cast<size_t>(mode)](theirs.rasterizer, &c.v[0], &c.v[1], &c.v[2]);
            ASSERT_EQ(ours.color, theirs.color) << "round " << round << ", mode " << mode;
            ASSERT_EQ(ours.depth, theirs.depth) << "round " << round << ", mode " << mode;
        }
    }
}

// Low triangles at every sub-pixel offset: an edge only a few rows high puts
// its first column's quotient right at a correction (a column either way)
// far more often than the triangles above, so many of them are drawn in the
// plainest mode and compared.
TEST(TriangleEquivalence, LowTrianglesStartEachRowOnTheReferenceColumns) {
    constexpr int32_t kWidth = 24, kHeight = 5;
    Maker make(77);
    for (int round = 0; round < 20000; ++round) {
        PipelineVertex v[3] = {};
        for (PipelineVertex& corner : v) {
            // x runs from one pixel left of the canvas to one past its right edge; y in [16, 64]
            // keeps the corners within rows 1 to 4.
            corner.x = make.Between(-16, (kWidth + 1) * 16);
            corner.y = make.Between(16, 16 + 48);
            corner.w = rastertest::kOne;
        }
        // A negative doubled area is swapped to the drawn winding, so the triangle is rejected
        // only when it is too small.
        if ((v[0].x - v[1].x) * (v[2].y - v[0].y) - (v[0].y - v[1].y) * (v[2].x - v[0].x) < 0) std::swap(v[1], v[2]);
        rastertest::Canvas ours(kWidth, kHeight), theirs(kWidth, kHeight);
        ours.rasterizer.SetRenderMode(RenderMode::Plain);
        ours.rasterizer.DrawTriangle(&v[0], &v[1], &v[2]);
        kRefRoutines[static_cast<size_t>(RenderMode::Plain)](theirs.rasterizer, &v[0], &v[1], &v[2]);
        ASSERT_EQ(ours.color, theirs.color) << "round " << round;
    }
}

}  // namespace
