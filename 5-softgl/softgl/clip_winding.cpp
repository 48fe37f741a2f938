/*
 * Keeps the viewport's part of the rounding error e and, whenever it changes, refills the table of
 * per-bucket coefficients that BucketThreshold evaluates as a polynomial in G.
 */
#include "softgl/clip_winding.h"

void ClipSpaceWinding::SetViewport(int32_t centreX, int32_t centreY, int32_t halfWidth, int32_t halfHeight) {
    const auto centreCovered = [](int32_t centre) { return std::abs(int64_t{centre}) <= (int64_t{1} << 30); };
    // Outside these half sizes or centres the proof does not hold: e is set to 0 and ScaleOf then
    // returns bucket -1.
    viewportCovered = halfWidth >= 16 && halfWidth <= 512 && halfHeight >= 16 && halfHeight <= 512 &&
                      centreCovered(centreX) && centreCovered(centreY);
    const int32_t half = std::min(halfWidth, halfHeight);
    // The viewport term of e is 20 + ceil(4096 / min(hw, hh)); e.g. half 16 gives 20 + 256 = 276.
    const int64_t error = viewportCovered ? 20 + (4096 + half - 1) / half : 0;
    // roundingError starts at -1, so the first call always fills the table.
    if (error != roundingError) {
        roundingError = error;
        FillBounds();
    }
}

void ClipSpaceWinding::FillBounds() {
    const auto ceilShift = [](int64_t value, int bits) { return (value + (int64_t{1} << bits) - 1) >> bits; };
    for (int width = 9; width <= 24; ++width) {
        const int shift = std::max(0, width - 15);
        for (int bucket = 0; bucket < (1 << kBucketBits); ++bucket) {
            // The bucket's largest wMax: its leading one, its bits, all ones below.
            const int below = width - 1 - kBucketBits;
            // E.g. width 9, bucket 0: below is 4, so wMax is (17 << 4) - 1 = 271, covering
            // 256..271.
            const int64_t wMax = ((int64_t{(1 << kBucketBits) | bucket} + 1) << below) - 1;
            const int64_t wTop = (wMax >> shift) + 1;
            const int64_t e = roundingError + ((9 * wMax) >> 19);
            const int64_t wTop2 = wTop * wTop;
            Bound b{0, ceilShift(9 * e * wTop2, 17), ceilShift(36 * e * wTop2, 17) +
                                                        ceilShift(e * e * (ceilShift(wTop2 * wTop, 16) + 1), 13) + 2};
            // Only a shifted evaluation rounds its differences down, which adds this term.
            if (shift > 0) {  // 6 (2 wTop + 3 + G) (G + 1)
                b.square += 6;
                b.linear += 6 * (2 * wTop + 4);
                b.constant += 6 * (2 * wTop + 3);
            }
            // The index ScaleOf gives every wMax of the bucket.
            bounds[((width - 9) << kBucketBits) + bucket] = {b.square << shift, b.linear << shift, b.constant << shift};
        }
    }
}
