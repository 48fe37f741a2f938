// The steps the parts of the geometry pipeline share: the transform, plane
// distances and outcodes, the clip parameter and interpolation, one clipping
// step, the projection and the screen winding. Inline, because they run per
// vertex or per corner; one definition each, so the vertex processors, the
// batch clipper and the list's clipper compute the same bits.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "raster/fixed_divide.h"
#include "raster/fixed_math.h"
#include "runtime/int_math.h"
#include "softgl/geometry_pipeline.h"

namespace geometry_steps {

using intmath::WrapAdd;
using intmath::WrapMul;
using intmath::WrapSub;

// The largest polygon a clipped triangle may become; only a degenerate,
// zero-area one can reach it.
inline constexpr int32_t kMaxPolygon = 16;
// The corners the list's clipper may hold: the triangle's three and at
// most one made per polygon edge at each of the six planes.
inline constexpr int32_t kMaxClipCorners = 3 + 6 * kMaxPolygon;

// Signed distance to clip plane p, in the order +x, -x, +y, -y, +z, -z;
// inside when not negative. For a record or a clip position alike.
template <class Position>
[[gnu::always_inline]] inline int32_t PlaneDistance(const Position& v, int32_t plane) {
    // w + coordinate for odd planes, w - coordinate (w + the coordinate
    // negated, the same bits) for even ones, without a branch on the plane.
    const int32_t coordinate = (&v.x)[plane >> 1];
    const int32_t flip = (plane & 1) - 1;
    return WrapAdd(v.w, WrapSub(coordinate ^ flip, flip));
}

// Bit p set when the position lies outside plane p.
[[gnu::always_inline]] inline int32_t Outcode(int32_t x, int32_t y, int32_t z, int32_t w) {
    const auto outside = [](int32_t distance) { return static_cast<int32_t>(static_cast<uint32_t>(distance) >> 31); };
    return outside(WrapSub(w, x)) | outside(WrapAdd(w, x)) << 1 | outside(WrapSub(w, y)) << 2 |
           outside(WrapAdd(w, y)) << 3 | outside(WrapSub(w, z)) << 4 | outside(WrapAdd(w, z)) << 5;
}

[[gnu::always_inline]] inline int32_t Outcode(const ClipPosition& c) { return Outcode(c.x, c.y, c.z, c.w); }

// The outcodes of three positions ORed: each plane's three distances ORed
// first, as only their signs count, and their sign bits then placed once.
[[gnu::always_inline]] inline int32_t Outcode(const ClipPosition& a, const ClipPosition& b, const ClipPosition& c) {
    const auto outside = [&](int32_t plane) {
        const int32_t any = PlaneDistance(a, plane) | PlaneDistance(b, plane) | PlaneDistance(c, plane);
        return static_cast<int32_t>(static_cast<uint32_t>(any) >> 31) << plane;
    };
    return outside(0) | outside(1) | outside(2) | outside(3) | outside(4) | outside(5);
}

// Negative when a plane distance is, that is when the outcode is not 0;
// cheaper than the outcode where only that matters.
[[gnu::always_inline]] inline int32_t OutsideSign(const ClipPosition& c) {
    return WrapSub(c.w, c.x) | WrapAdd(c.w, c.x) | WrapSub(c.w, c.y) | WrapAdd(c.w, c.y) | WrapSub(c.w, c.z) |
           WrapAdd(c.w, c.z);
}

// numerator / denominator in 8.24 through the reciprocal.
[[gnu::always_inline]] inline int32_t ClipParameter(int32_t numerator, int32_t denominator) {
    return static_cast<int32_t>((static_cast<int64_t>(FixedReciprocal(denominator)) * numerator) >> 8);
}

// from + t (to - from), t in 8.24.
[[gnu::always_inline]] inline int32_t Lerp(int32_t t, int32_t from, int32_t to) {
    return WrapAdd(from, static_cast<int32_t>((static_cast<int64_t>(t) * WrapSub(to, from)) >> 24));
}

// Which entries of a transform can be non-zero, so that a list's transform
// skips the products of those that cannot. kDepthRowsOnZ: rows 2 and 3 touch
// only z, as with an off-centre projection; kTurnAboutViewAxis: rows 0 and 1
// besides touch only x and y, as with a projection whose model-view turns
// and moves only about the view axis; kDiagonal: rows 0 to 2 touch only
// their own coordinate, as with no turn at all (all 2D drawing). The sums
// are the same in every shape.
enum class TransformShape { kFull, kDepthRowsOnZ, kTurnAboutViewAxis, kDiagonal };

// The shape the transform m has.
inline TransformShape ShapeOf(const int32_t* m) {
    if ((m[8] | m[9] | m[12] | m[13]) != 0) return TransformShape::kFull;
    if ((m[2] | m[6]) != 0) return TransformShape::kDepthRowsOnZ;
    return (m[1] | m[4]) == 0 ? TransformShape::kDiagonal : TransformShape::kTurnAboutViewAxis;
}

// Clip coordinates: the transform's rows applied to (x, y, z, 1), each the
// sum of four 64-bit products shifted once (32 x 32-bit products, which a
// 32-bit ARM core makes in one instruction).
[[gnu::always_inline]] inline ClipPosition Transform(const GlVertex& in, const int32_t* m) {
    return {FixedDot4(&m[0], in.x, in.y, in.z, kFixedOne), FixedDot4(&m[4], in.x, in.y, in.z, kFixedOne),
            FixedDot4(&m[8], in.x, in.y, in.z, kFixedOne), FixedDot4(&m[12], in.x, in.y, in.z, kFixedOne)};
}

// A transform's coefficients widened once for a run of vertices, the last
// column already multiplied by w = 1: a vertex then costs its products and
// sums alone, which Transform would otherwise follow with a reload and
// widening of every coefficient (the records it writes could alias the
// transform), and only the products its shape leaves. The same sums in the
// same order, so the same bits.
class WideTransform {
public:
    explicit WideTransform(const int32_t* m) {
        for (int i = 0; i < 16; ++i) c_[i] = (i & 3) == 3 ? int64_t{m[i]} * kFixedOne : int64_t{m[i]};
    }

    template <TransformShape kShape>
    [[gnu::always_inline]] ClipPosition Apply(const GlVertex& in) const {
        const int64_t x = in.x, y = in.y, z = in.z;
        const auto full = [&](int row) {
            const int64_t* r = &c_[4 * row];
            return static_cast<int32_t>((r[0] * x + r[1] * y + r[2] * z + r[3]) >> 16);
        };
        const auto onXY = [&](int row) {
            const int64_t* r = &c_[4 * row];
            return static_cast<int32_t>((r[0] * x + r[1] * y + r[3]) >> 16);
        };
        const auto onZ = [&](int row) { return static_cast<int32_t>((c_[4 * row + 2] * z + c_[4 * row + 3]) >> 16); };
        if constexpr (kShape == TransformShape::kDiagonal) {
            return {static_cast<int32_t>((c_[0] * x + c_[3]) >> 16), static_cast<int32_t>((c_[5] * y + c_[7]) >> 16),
                    onZ(2), onZ(3)};
        } else if constexpr (kShape == TransformShape::kTurnAboutViewAxis) {
            return {onXY(0), onXY(1), onZ(2), onZ(3)};
        } else if constexpr (kShape == TransformShape::kDepthRowsOnZ) {
            return {full(0), full(1), onZ(2), onZ(3)};
        }
        return {full(0), full(1), full(2), full(3)};
    }

private:
    int64_t c_[16];
};

// Twice the signed screen area of a projected triangle (28.4), positive
// when it runs counter-clockwise on the screen.
[[gnu::always_inline]] inline int32_t Winding(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return WrapSub(WrapMul(WrapSub(x0, x1), WrapSub(y2, y1)), WrapMul(WrapSub(y0, y1), WrapSub(x2, x1)));
}

// One Sutherland-Hodgman step: the n corners of `in` against one plane into
// `out`, a corner kept when its distance is not negative and one made where
// an edge crosses. The batch clipper (corners are records) and the list's
// clipper (corners are locals) both take this step, so they make the same
// corners in the same order: a corner is made from the outside end toward
// the inside one, so that both directions of an edge give the same values.
// distance(corner) is the corner's plane distance; make(t, from, to) makes
// the corner from + t (to - from) and returns its number, or -1 when out of
// room. Returns the new count, or -1 when the polygon or the records ran out
// of room.
template <class Distance, class Make>
[[gnu::always_inline]] inline int32_t ClipStep(const int32_t* in, int32_t n, int32_t* out, Distance distance,
                                               Make make) {
    const int32_t first = distance(in[0]);
    int32_t da = first;
    int32_t m = 0;
    // Each corner adds at most two: a polygon of up to half the room cannot
    // run out of it.
    const bool roomy = 2 * n <= kMaxPolygon;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = i + 1 < n ? i + 1 : 0;
        const int32_t db = j == 0 ? first : distance(in[j]);
        if (!roomy && m + 2 > kMaxPolygon) return -1;
        out[m] = in[i];
        m += da >= 0 ? 1 : 0;  // kept when inside
        if ((da > 0) != (db > 0)) {  // the edge crosses the plane
            // The outside end by selects rather than a branch: which end it
            // is follows no pattern.
            const bool fromNext = db < 0;
            const int32_t outsideDistance = fromNext ? db : da;
            const int32_t otherDistance = fromNext ? da : db;
            const int32_t made = make(ClipParameter(outsideDistance, WrapSub(outsideDistance, otherDistance)),
                                      fromNext ? in[j] : in[i], fromNext ? in[i] : in[j]);
            if (made < 0) return -1;
            out[m++] = made;
        }
        da = db;
    }
    return m;
}

// What ClipStep makes of the triangle 0, 1, 2 when no corner lies on the
// plane, by the corners outside (bit k for corner k, 1 to 6): the two
// corners it makes, 3 and 4, each from its outside end toward its inside
// one, the polygon, and what each fan of the polygon (polygon[0],
// polygon[k], polygon[k + 1]) is of the triangle. A corner made on the edge
// from P (distance dP < 0) toward Q (dQ > 0) is, exactly, a P + b Q with
// P's weight a = dQ / (dQ - dP) and Q's b = -dP / (dQ - dP); each fan's
// determinant of (x, y, w) rows is then the triangle's times one weight of
// each made corner it holds (the other terms repeat a row), listed per made
// corner (clip_winding.h has the working, "A triangle cut by one plane").
// kNotHeld: the fan does not hold that corner.
enum FanWeight : uint8_t { kNotHeld, kOutsideEnd, kInsideEnd };
struct TriangleCut {
    struct Edge {
        int32_t from, to;
    } made[2];
    int32_t polygon[4];
    int32_t count;
    FanWeight fans[2][2];  // per fan, per made corner

    // Every fan of the polygon, one bit each (bit k for the fan k + 1).
    constexpr uint32_t AllFans() const { return (1u << (count - 2)) - 1; }
};
inline constexpr TriangleCut kTriangleCuts[7] = {
    {},  // none outside: not cut
    {{{0, 1}, {0, 2}}, {3, 1, 2, 4}, 4, {{kOutsideEnd, kNotHeld}, {kInsideEnd, kOutsideEnd}}},  // 0
    {{{1, 0}, {1, 2}}, {0, 3, 4, 2}, 4, {{kOutsideEnd, kInsideEnd}, {kNotHeld, kOutsideEnd}}},  // 1
    {{{1, 2}, {0, 2}}, {3, 2, 4, 0}, 3, {{kOutsideEnd, kOutsideEnd}}},  // 0 and 1
    {{{2, 1}, {2, 0}}, {0, 1, 3, 4}, 4, {{kOutsideEnd, kNotHeld}, {kInsideEnd, kOutsideEnd}}},  // 2
    {{{0, 1}, {2, 1}}, {3, 1, 4, 0}, 3, {{kOutsideEnd, kOutsideEnd}}},  // 0 and 2
    {{{1, 0}, {2, 0}}, {0, 3, 4, 0}, 3, {{kOutsideEnd, kOutsideEnd}}},  // 1 and 2
};

// The fans of `cut`'s polygon proven to wind with culledSign when the
// clipper makes and projects their corners (bit k for the fan k + 1), from
// the triangle `c` alone: c outside one plane only, its distances `d` to
// that plane none 0, `kept` its corners inside (bit k for corner k).
inline uint32_t ProvenCulledFans(const ClipSpaceWinding& winding, const ClipPosition* c, const int32_t* d,
                                 const TriangleCut& cut, uint32_t kept, int32_t culledSign) {
    // Per made corner, its ends' weights as numerators over m = dQ - dP:
    // dQ for the outside end's, -dP for the inside end's.
    const uint32_t outside0 = static_cast<uint32_t>(d[cut.made[0].to]);
    const uint32_t inside0 = 0u - static_cast<uint32_t>(d[cut.made[0].from]);
    const uint32_t outside1 = static_cast<uint32_t>(d[cut.made[1].to]);
    const uint32_t inside1 = 0u - static_cast<uint32_t>(d[cut.made[1].from]);
    const uint32_t m0 = outside0 + inside0, m1 = outside1 + inside1;
    // Each fan's weight, numerator over denominator (wrapping only where m
    // is beyond what ProveCut takes); a polygon of three corners has one
    // fan, and the table's second is then of weight 1.
    const auto share = [](FanWeight w, uint32_t outside, uint32_t inside) {
        return w == kOutsideEnd ? outside : w == kInsideEnd ? inside : 1u;
    };
    const auto numerator = [&](const FanWeight(&fan)[2]) {
        return uint64_t{share(fan[0], outside0, inside0)} * share(fan[1], outside1, inside1);
    };
    const auto denominator = [&](const FanWeight(&fan)[2]) {
        return uint64_t{fan[0] == kNotHeld ? 1u : m0} * (fan[1] == kNotHeld ? 1u : m1);
    };
    const uint64_t numerator0 = numerator(cut.fans[0]), denominator0 = denominator(cut.fans[0]);
    const uint64_t numerator1 = numerator(cut.fans[1]), denominator1 = denominator(cut.fans[1]);
    // A fan of a weight below 1/kThinFan is next to never proven (its
    // determinant is too small beside the bounds): a triangle with one is
    // left to the fans' own proofs, without the cost of this one.
    constexpr uint64_t kThinFan = 16;
    if ((numerator0 * kThinFan < denominator0) | (numerator1 * kThinFan < denominator1)) return 0;
    // A kept corner in the middle, the triangle's order kept.
    const int32_t middle = std::countr_zero(kept);
    const ClipSpaceWinding::CutProof proof =
        winding.ProveCut(c[middle == 0 ? 2 : middle - 1], c[middle], c[middle == 2 ? 0 : middle + 1],
                         std::min(m0, m1), std::max(m0, m1));
    if (proof.sign != culledSign) return 0;
    const uint32_t proven = static_cast<uint32_t>(ClipSpaceWinding::FanProven(proof, numerator0, denominator0)) |
                            static_cast<uint32_t>(ClipSpaceWinding::FanProven(proof, numerator1, denominator1)) << 1;
    return proven & cut.AllFans();
}

}  // namespace geometry_steps

[[gnu::always_inline]] inline int32_t GeometryPipeline::RasterizerVaryingCount() const {
    return std::clamp(rasterizer->GetVaryingCount(), 0, 8);
}

// The rasterizer takes triangles counter-clockwise on the screen.
[[gnu::always_inline]] inline void GeometryPipeline::DrawCounterClockwise(int32_t winding, int32_t a, int32_t b,
                                                                          int32_t c) {
    if (winding > 0) {
        rasterizer->DrawTriangle(&vertices[a], &vertices[b], &vertices[c]);
    } else {
        rasterizer->DrawTriangle(&vertices[c], &vertices[b], &vertices[a]);
    }
}

// x and y divided by w and mapped to the viewport in 28.4 pixels (y
// downward), with 1/w for the depth.
[[gnu::always_inline]] inline GeometryPipeline::ScreenPosition GeometryPipeline::Project(int32_t x, int32_t y,
                                                                                         int32_t w) const {
    using geometry_steps::WrapAdd, geometry_steps::WrapMul, geometry_steps::WrapSub;
    const int32_t inverse = FixedReciprocal(w);  // 0x7FFFFFFF for w = 0
    return {WrapAdd(centreX, WrapMul(halfWidth, FixedMul(x, inverse))) >> 12,
            WrapSub(centreY, WrapMul(halfHeight, FixedMul(y, inverse))) >> 12, inverse};
}

[[gnu::always_inline]] inline int32_t GeometryPipeline::ProjectDepth(int32_t z, int32_t inverse) const {
    return intmath::WrapAdd(depthCentre, FixedMul(FixedMul(z, inverse), depthHalf));
}

[[gnu::always_inline]] inline bool GeometryPipeline::Culled(int32_t winding) const {
    return winding > 0 ? cullMode == kCullCounterClockwise : cullMode == kCullClockwise;
}

[[gnu::always_inline]] inline int32_t GeometryPipeline::CulledSign() const {
    return cullMode == kCullCounterClockwise ? 1 : cullMode == kCullClockwise ? -1 : 0;
}

// The mode's varyings of a vertex as the rasterizer takes them.
template <bool kTex, bool kColor, bool kLit>
[[gnu::always_inline]] inline void GeometryPipeline::WriteVaryings(const GlVertex& in, int32_t* varying) const {
    if constexpr (kTex) {
        *varying++ = in.u;
        *varying++ = in.v;
    }
    if constexpr (kColor) {
        *varying++ = in.r;
        *varying++ = in.g;
        *varying++ = in.b;
    }
    if constexpr (kLit) {
        // (0.5 + 0.5 N.L) x 31 with the untransformed normal.
        const int64_t dot = static_cast<int64_t>(in.nx) * lightDirection[0] +
                            static_cast<int64_t>(in.ny) * lightDirection[1] +
                            static_cast<int64_t>(in.nz) * lightDirection[2];
        const int32_t nDotL = static_cast<int32_t>(dot >> 16);
        *varying = intmath::WrapMul(intmath::WrapAdd(0x8000, FixedMul(0x8000, nDotL)), 31);
    }
}
