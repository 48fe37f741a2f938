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
    const int shift = scale.shift;
    const int64_t dx0 = (int64_t{p0.x} - p1.x) >> shift, dy0 = (int64_t{p0.y} - p1.y) >> shift;
    const int64_t dw0 = (int64_t{p0.w} - p1.w) >> shift, dx2 = (int64_t{p2.x} - p1.x) >> shift;
    const int64_t dy2 = (int64_t{p2.y} - p1.y) >> shift, dw2 = (int64_t{p2.w} - p1.w) >> shift;
    // p1 . ((p2 - p1) x (p0 - p1)).
    const int64_t det = p1.x * (dy2 * dw0 - dw2 * dy0) + p1.y * (dw2 * dx0 - dx2 * dw0) + p1.w * (dx2 * dy0 - dy2 * dx0);
    const int64_t g = std::abs(dx0) + std::abs(dy0) + std::abs(dw0) + std::abs(dx2) + std::abs(dy2) + std::abs(dw2);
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
