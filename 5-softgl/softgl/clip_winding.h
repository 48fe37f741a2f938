// A triangle's screen winding told from its clip coordinates, before the
// divide: the geometry pipeline drops most faces it culls without projecting
// them, and projects the rest as it always did.
//
// The sign is given only when it is proven to be the sign of the winding the
// pipeline's own projection gives the three corners (with its reciprocal,
// truncations and 32-bit arithmetic), so a triangle is culled on it exactly
// when the projected test would cull it. Otherwise the answer is 0 and the
// caller projects: tiny, sliver and edge-on triangles, corners near or behind
// the eye or far away, and viewports outside the range the proof covers.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "raster/fixed_divide.h"
#include "runtime/int_math.h"

// A corner's clip coordinates, 16.16.
struct ClipPosition {
    int32_t x, y, z, w;
};

class ClipSpaceWinding {
public:
    // The projection's viewport mapping, as the pipeline holds it: centres
    // in 16.16 pixels, half sizes in whole pixels.
    void SetViewport(int32_t centreX, int32_t centreY, int32_t halfWidth, int32_t halfHeight);

    // 1 when the projected corners will wind with a positive screen winding
    // (counter-clockwise), -1 when with a negative one, 0 when not proven.
    // kInsideSides: the caller knows |x| <= w and |y| <= w for every corner.
    template <bool kInsideSides = false>
    int32_t Sign(const ClipPosition& p0, const ClipPosition& p1, const ClipPosition& p2) const;

    // Triangles whose corners all come from one set (the fans of a clipped
    // polygon) can share the scale their proofs are worked at: the one for
    // the largest w of the set, which serves every triangle of it.
    struct Scale {
        int32_t shift;
        int32_t bucket;  // of the threshold; -1: no sign for this set
    };
    // The scale for corners whose w lie within wMin .. wMax; bucket -1
    // outside the covered range of w or with a viewport the proof does not
    // cover.
    Scale ScaleOf(int32_t wMin, int32_t wMax) const;
    // Sign for three corners of the set `scale` was made for, each within
    // 9/8 of the sides (WithinSides); 0 when the scale gives no sign.
    int32_t Sign(const Scale& scale, const ClipPosition& p0, const ClipPosition& p1, const ClipPosition& p2) const;
    // |x| and |y| at most w + w / 8 (rounded down, so within 9/8 w), each by
    // one unsigned compare: for w in the covered range nothing wraps but the
    // x or y far outside, which lands above the bound. For a w outside it
    // (which ScaleOf turns away) the answer means nothing.
    static bool WithinSides(const ClipPosition& p) {
        const uint32_t reach = static_cast<uint32_t>(p.w) + static_cast<uint32_t>(p.w >> 3);
        return (static_cast<uint32_t>(p.x) + reach <= 2 * reach) & (static_cast<uint32_t>(p.y) + reach <= 2 * reach);
    }

    // The fans of a triangle that one plane cuts, proven from the triangle
    // itself, before the clipper makes a corner (see "A triangle cut by one
    // plane" below). p0, p1, p2: the triangle's corners in its own order or
    // a rotation of it, p1 inside every plane; no corner outside any plane
    // but the cut one, nor on that one. cutMin, cutMax: the smallest and
    // largest dQ - dP of the two edges cut (dP the outside end's distance,
    // dQ the inside end's).
    struct CutProof {
        int32_t sign;    // det(p0, p1, p2)'s, 1 or -1; 0: no fan proven
        uint32_t lower;  // below 2^15
        uint32_t bound;  // below lower
    };
    CutProof ProveCut(const ClipPosition& p0, const ClipPosition& p1, const ClipPosition& p2, uint32_t cutMin,
                      uint32_t cutMax) const;
    // Whether a fan whose determinant is, with the corners made exactly,
    // the triangle's times numerator / denominator (each below 2^48) winds
    // with proof.sign when projected, and not 0.
    static bool FanProven(const CutProof& proof, uint64_t numerator, uint64_t denominator) {
        return numerator * proof.lower > denominator * proof.bound;
    }

    // The bound |det| must pass for a sign (see below), for the largest w of
    // three corners in the covered range (2^8 <= wMax < 2^24) and G, the sum
    // of the magnitudes of their differences as Sign scales them.
    int64_t Threshold(int32_t wMax, int64_t g) const {
        return BucketThreshold(ScaleOf(kReciprocalBoundedFrom, wMax).bucket, g);
    }

private:
    // The threshold for a bucket of wMax: g^2 square + g linear + constant.
    struct Bound {
        int64_t square, linear, constant;
    };
    // A bucket per bit width of wMax (9 to 24) and the four bits below its
    // leading one.
    static constexpr int kBucketBits = 4;
    int64_t BucketThreshold(int32_t bucket, int64_t g) const {
        const Bound& b = bounds[bucket];
        return g * (g * b.square + b.linear) + b.constant;
    }
    void FillBounds();
    // det(p0 - p1, p1, p2 - p1) with the differences shifted down by
    // `shift` (p1 . ((p2 - p1) x (p0 - p1))), and G, the sum of the
    // magnitudes of the shifted differences. The callers' corners differ by
    // less than 2^26 in each coordinate (within 9/8 of the sides with w
    // below 2^24, or spans checked), so on a 32-bit core a difference is
    // taken and shifted in 32 bits and each product of two is one 32 x 32-bit
    // multiply (one instruction on ARM, where 64 x 64 bits takes three and
    // more); a 64-bit core works in its own width without the widening. The
    // values are the same either way.
#if UINTPTR_MAX > 0xFFFFFFFFu
    using Difference = int64_t;
#else
    using Difference = int32_t;
#endif
    struct ShiftedDeterminant {
        int64_t det, g;
    };
    [[gnu::always_inline]] static ShiftedDeterminant Determinant(int shift, const ClipPosition& p0,
                                                                 const ClipPosition& p1, const ClipPosition& p2) {
        const auto difference = [shift](int32_t a, int32_t b) -> Difference {
            if constexpr (sizeof(Difference) == sizeof(int64_t)) return (int64_t{a} - b) >> shift;
            return intmath::WrapSub(a, b) >> shift;
        };
        const Difference dx0 = difference(p0.x, p1.x), dy0 = difference(p0.y, p1.y), dw0 = difference(p0.w, p1.w);
        const Difference dx2 = difference(p2.x, p1.x), dy2 = difference(p2.y, p1.y), dw2 = difference(p2.w, p1.w);
        const auto cross = [](Difference a, Difference b, Difference c, Difference d) {
            return int64_t{a} * b - int64_t{c} * d;
        };
        const auto magnitude = [](Difference a) { return int64_t{a < 0 ? -a : a}; };
        return {p1.x * cross(dy2, dw0, dw2, dy0) + p1.y * cross(dw2, dx0, dx2, dw0) + p1.w * cross(dx2, dy0, dy2, dx0),
                magnitude(dx0) + magnitude(dy0) + magnitude(dw0) + magnitude(dx2) + magnitude(dy2) + magnitude(dw2)};
    }

    bool viewportCovered = false;
    // How far the projection can move a corner, in units of 1/65536 of
    // x / w or y / w, but for the part that grows with w.
    int64_t roundingError = -1;
    Bound bounds[16 << kBucketBits] = {};
};

// Why the sign is right.
//
// The pipeline projects a corner (x, y, w) to 28.4 pixels as
//   sx = (centreX + hw X') >> 12,  X' = FixedMul(x, FixedReciprocal(w)),
//   sy = (centreY - hh Y') >> 12,  Y' likewise,
// and winds three corners as s = (sx0 - sx1)(sy2 - sy1) - (sy0 - sy1)(sx2 - sx1).
// With a = x / w and b = y / w the unrounded positions are
// centre / 4096 + 16 hw a and centre / 4096 - 16 hh b, which wind as
//   S = 256 hw hh det / (w0 w1 w2),  det = det[(x0 y0 w0), (x1 y1 w1), (x2 y2 w2)]:
// with every w > 0, S has the sign of det.
//
// Rounding. Every w lies where |FixedReciprocal(w) w - 2^32| <= 2^20 + w,
// and |a|, |b| <= 9/8. Then X' is off 65536 a by at most
// 9/8 (16 + w / 65536) + 1, and the final shift adds at most one unit of
// sx, 4096 / hw units of X'. So every rounded position is that of an a and
// a b moved by at most e / 65536, e = 20 + 9 wMax / 2^19 + 4096 / min(hw, hh)
// (rounded up). Moving them so changes s / (256 hw hh) by at most
//   2 e / 65536 (|a0 - a1| + |a2 - a1| + |b0 - b1| + |b2 - b1|) + 8 e^2 / 2^32,
// where |a0 - a1| <= (|x0 - x1| + 9/8 |w0 - w1|) / w0, and a2 - a1 likewise
// over w2. Multiplied by w0 w1 w2 <= wTop^3 (and w1 max(w0, w2) <= wTop^2),
// s has the sign of det and is not 0 when
//   |det| > e (9 G + 36) wTop^2 / 2^17 + 8 e^2 wTop^3 / 2^32,
// G the sum of the magnitudes of the six coordinates of p0 - p1 and p2 - p1
// (9 G + 36 covers 4 (|x0 - x1| + ... + 9/8 |w2 - w1| + ...) and what the
// scaling below adds).
//
// Wrap-around. With |a|, |b| <= 9/8 and 16 <= hw, hh <= 512, X' stays
// below 2^17, centre + hw X' below 2^31 for centres within 2^30, and each
// product of the winding below 2^30: the projection computes s without
// wrapping.
//
// Evaluation. The test holds alike with every coordinate scaled by one
// factor 2^-shift, the smallest that brings the largest w below 2^15. The
// differences are shifted down by it, p1 is not: the determinant of the
// rows (p0 - p1, p1, p2 - p1) so evaluated is 2^shift times that of the
// scaled rows with the differences rounded down, and fits 64 bits. A
// rounded difference falls short of the scaled one by less than 1, so |det|
// drops by less than 6 ((2 wTop + 3 + G) (G + 1)) (a 3 x 3 determinant of
// rows no longer than u, v, w is at most sqrt(27) u v w), each difference
// grows by less than 1 and each w stays below wTop, the largest scaled w
// plus 1. Unshifted, every value is exact. With e = 20 + 9 wMax / 2^19 +
// 4096 / min(hw, hh) rounded up, the sign is so given when
//   |det| > 2^shift (e (9 G + 36) wTop^2 / 2^17 + e^2 (wTop^3 / 2^16 + 1) / 2^13 + 2
//                    + 6 (2 wTop + 3 + G) (G + 1)),
// G and wTop as evaluated, the last term only when shift > 0.
//
// The threshold. Every term grows with wMax (through e, wTop and the
// shift), and nothing above needs wMax to be the largest w of the three
// rather than at least that (nor the shift the smallest that would do), so
// the bound for the largest wMax of a set of corners holds for every
// triangle of them, and so does the bound for the largest wMax of a set of
// values of wMax. The sets are buckets of one bit width of wMax, which
// share one shift, and the four bits below its leading one: the largest
// wMax of a bucket is at most 17/16 of its smallest. Per bucket the bound,
// a polynomial in G, is kept as three coefficients, each the ceiling of
// its terms for the bucket's largest wMax, times 2^shift; they are worked
// out again whenever the viewport's part of e changes.
//
// A triangle cut by one plane (ProveCut). A, B, C are its corners, D =
// det(A, B, C) of their (x, y, w) rows, wLow and wHigh its smallest and
// largest w, S its largest span (largest less smallest) of x, y or w, and
// sides the sum of those three spans.
//
// Its corners. Every corner lies inside the five planes other than the cut
// one, and w >= wLow > 0 (checked): a plane distance w + c or w - c that
// wrapped would have put its corner outside both planes of c, so none did
// and the distances are exact. A cut edge runs from P (dP < 0) to Q
// (dQ > 0), m = dQ - dP. Its exact corner E = a P + b Q, a = dQ / m,
// b = -dP / m, both in (0, 1), lies on the plane and inside the other five
// (each a half-space holding P and Q): |Ex|, |Ey| <= Ew, wLow <= Ew <= wHigh,
// and each coordinate of E within the triangle's range of it.
//
// The made corner. With 2^8 <= m < 2^24 (checked: cutMin, cutMax) the
// clipper's m does not wrap, r = |FixedReciprocal(dP - dQ)| has
// |r m - 2^32| <= 2^20 + m, and ClipParameter gives t' = floor(r |dP| / 2^8),
// so |t' / 2^24 - b| <= ((2^20 + m) b + 2^8) / 2^32 <= (2^20 + 2^8 + m) / 2^32.
// Lerp adds floor(t' (Q - P) / 2^24) to P, none of it wrapping with the
// spans below 2^26 (reach below, checked). So each coordinate of a made
// corner is off E's by less than
//   moved = floor((2^20 + 2^8 + cutMax) S / 2^32) + 2.
//
// Its fans. With the exact corners the fan's determinant is exactly
// weight D, the weight a product of one a or b per made corner it holds
// (kTriangleCuts lists them per row; e.g. with corner 0 outside, made
// corners 3 = a3 A + b3 B and 4 = a4 A + b4 C, det(3, 1, 2) = a3 D and
// det(3, 2, 4) = b3 a4 det(B, C, A) = b3 a4 D, every other product of the
// expansion repeating a row). Putting the made corners in place of the
// exact ones one at a time changes it, per made corner, by a det(e, R, T),
// e that corner's error and R, T two corners of the fan (made or exact):
//   |det(e, R, T)| <= max|e| |R x (T - R)|_1 <= moved 2 max|R| |T - R|_1,
// every corner's |x|, |y| and w being at most W = wHigh + moved and
// |T - R|_1 at most sides + 6 moved. A fan holds two made corners at most:
//   |det_fan - weight D| < 4 moved W (sides + 6 moved).
//
// The rounding theorem for each fan. Its corners' w lie within
// wLow - moved and W, which ScaleOf(wLow - moved, W) requires within the
// covered range (and the viewport covered). A made corner has
// |x| < Ew + moved <= 9/8 (Ew - moved) < 9/8 w when 17 moved <= wLow
// (checked), y likewise; a kept corner is inside. Its G is at most
// 2 (sides + 6 moved). So with shift the scale's, reach =
// ceil((sides + 6 moved) / 2^shift) and wTop = (W >> shift) + 1, the
// theorem's bound for wTop = W and that G, over 2^(2 shift), is at most
// the bucket's table threshold for g = 2 reach: the table's terms are those
// of the theorem for the bucket's largest wMax (at least W), G / 2^shift
// <= g and W / 2^shift < wTop, times 2^shift, with 36 for 36 / 2^shift.
// And the change above, over 2^(2 shift), is below 4 moved wTop reach.
//
// Evaluating D. p1 is a kept corner (|x|, |y| <= w <= wHigh < 2^24) and
// D = det(p0 - p1, p1, p2 - p1). With u = (p0 - p1) >> shift and
// v = (p2 - p1) >> shift (each coordinate floored, |u|, |v| <= reach + 1
// <= 2^17, reach < 2^17 checked), D = 2^(2 shift) det(u + fu, p1, v + fv),
// fu and fv in [0, 1)^3. The evaluated det(u, p1, v) (every product below
// 2^59, the sum below 2^61) then differs from D / 2^(2 shift) by
// det(fu, p1, v + fv) + det(u, p1, fv), at most 2 wHigh reach and
// 2 wHigh (reach + 3): lower = |det(u, p1, v)| - 2 wHigh (2 reach + 3) > 0
// gives D the evaluated sign and |D| / 2^(2 shift) >= lower.
//
// The test. With bound = threshold + 4 moved wTop reach, a fan with
// weight lower > bound has |weight D| > change + the theorem's bound, so
// its made corners' determinant has D's sign and passes the theorem's
// bound: its projected winding has D's sign and is not 0. lower is kept to
// its top 15 bits (shifted down) and bound shifted up by as much, which
// only makes the test stricter; a bound not below lower proves nothing
// (weight < 1), which keeps numerator lower and denominator bound of
// FanProven below 2^63.
//
// So when every fan of the cut triangle is proven with the sign the cull
// mode drops, the clipper's own path would have culled every fan on its
// projected winding (made from the same corners, projected the same way)
// and drawn nothing: the triangle is dropped without making its corners.
inline ClipSpaceWinding::Scale ClipSpaceWinding::ScaleOf(int32_t wMin, int32_t wMax) const {
    if (!viewportCovered | (wMin < kReciprocalBoundedFrom) | (wMax >= kReciprocalBoundedBelow)) return {0, -1};
    // A bucket per bit width of wMax (9 to 24: wMax >= wMin is not 0) and
    // the bits below its leading one.
    const int width = static_cast<int>(std::bit_width(static_cast<uint32_t>(wMax)));
    const int32_t bucket = ((width - 9) << kBucketBits) +
                           static_cast<int32_t>((static_cast<uint32_t>(wMax) >> (width - 1 - kBucketBits)) &
                                                ((1u << kBucketBits) - 1));
    return {std::max(0, width - 15), bucket};
}

[[gnu::always_inline]] inline int32_t ClipSpaceWinding::Sign(const Scale& scale, const ClipPosition& p0,
                                                             const ClipPosition& p1, const ClipPosition& p2) const {
    if (scale.bucket < 0) return 0;
    const auto [det, g] = Determinant(scale.shift, p0, p1, p2);
    if (std::abs(det) <= BucketThreshold(scale.bucket, g)) return 0;
    return det > 0 ? 1 : -1;
}

template <bool kInsideSides>
[[gnu::always_inline]] inline int32_t ClipSpaceWinding::Sign(const ClipPosition& p0, const ClipPosition& p1, const ClipPosition& p2) const {
    // The largest and smallest w by selects (which corner is farthest is no
    // pattern a branch could learn).
    const int32_t wMax = std::max(std::max(p0.w, p1.w), p2.w);
    const int32_t wMin = std::min(std::min(p0.w, p1.w), p2.w);
    const Scale scale = ScaleOf(wMin, wMax);
    if (scale.bucket < 0) return 0;
    if constexpr (!kInsideSides) {
        if (!(WithinSides(p0) & WithinSides(p1) & WithinSides(p2))) return 0;
    }
    return Sign(scale, p0, p1, p2);
}

[[gnu::always_inline]] inline ClipSpaceWinding::CutProof ClipSpaceWinding::ProveCut(const ClipPosition& p0,
                                                                                    const ClipPosition& p1,
                                                                                    const ClipPosition& p2,
                                                                                    uint32_t cutMin,
                                                                                    uint32_t cutMax) const {
    constexpr CutProof kNone{0, 0, 0};
    if ((cutMin < kReciprocalBoundedFrom) | (cutMax >= kReciprocalBoundedBelow)) return kNone;
    // Spans in 32 bits (as unsigned differences they cannot wrap), summed in 64.
    const auto low = [](int32_t a, int32_t b, int32_t c) { return std::min(std::min(a, b), c); };
    const auto high = [](int32_t a, int32_t b, int32_t c) { return std::max(std::max(a, b), c); };
    const auto span = [&](int32_t a, int32_t b, int32_t c) {
        return static_cast<uint32_t>(high(a, b, c)) - static_cast<uint32_t>(low(a, b, c));
    };
    const uint32_t spanX = span(p0.x, p1.x, p2.x), spanY = span(p0.y, p1.y, p2.y);
    const int64_t wLow = low(p0.w, p1.w, p2.w), wHigh = high(p0.w, p1.w, p2.w);
    const uint32_t spanW = static_cast<uint32_t>(wHigh - wLow);
    const int64_t sides = int64_t{spanX} + spanY + spanW;
    const uint64_t widest = std::max(std::max(spanX, spanY), spanW);
    const int64_t moved = static_cast<int64_t>((((uint64_t{1} << 20) + (1 << 8) + cutMax) * widest) >> 32) + 2;
    if (17 * moved > wLow) return kNone;
    const int64_t wTopAll = wHigh + moved;  // W
    if (wTopAll >= kReciprocalBoundedBelow) return kNone;
    const Scale scale = ScaleOf(static_cast<int32_t>(wLow - moved), static_cast<int32_t>(wTopAll));
    if (scale.bucket < 0) return kNone;
    const int shift = scale.shift;
    const int64_t reach = (sides + 6 * moved + (int64_t{1} << shift) - 1) >> shift;
    if (reach >= (1 << 17)) return kNone;
    const int64_t det = Determinant(shift, p0, p1, p2).det;
    const int64_t lower = std::abs(det) - 2 * wHigh * (2 * reach + 3);
    if (lower <= 0) return kNone;
    const int64_t wTop = (wTopAll >> shift) + 1;
    const int64_t bound = BucketThreshold(scale.bucket, 2 * reach) + 4 * moved * wTop * reach;
    const int drop = std::max(0, static_cast<int>(std::bit_width(static_cast<uint64_t>(lower))) - 15);
    const int64_t lowerShort = lower >> drop, boundShort = ((bound - 1) >> drop) + 1;
    if (boundShort >= lowerShort) return kNone;
    return {det > 0 ? 1 : -1, static_cast<uint32_t>(lowerShort), static_cast<uint32_t>(boundShort)};
}
