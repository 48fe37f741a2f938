/*
 * Two integer routines for the scan converter: a reciprocal whose Newton correction is held in
 * 8.24 rather than 16.16, and a floor division that returns quotient and remainder without
 * trapping.
 */
#include "raster/fixed_divide.h"

#include <limits>

#include "raster/fixed_math.h"
#include "runtime/int_math.h"

int32_t FixedReciprocalPrecise(int32_t a) {
    int32_t s = ReciprocalSeed(static_cast<uint32_t>(a));
    for (int step = 0; step < 2; ++step) {
        // 0x2000000 is 2.0 in 8.24, and a x s shifted right by 8 is a s in 8.24, so t = 2 - a s
        // and s x t >> 24 keeps s in 16.16.
        const int32_t t = intmath::WrapSub(0x2000000, static_cast<int32_t>(intmath::Mul64(a, s) >> 8));
        s = static_cast<int32_t>(intmath::Mul64(s, t) >> 24);
    }
    return s;
}

void FloorDivMod(int32_t n, int32_t d, int32_t* quotient, int32_t* remainder) {
    if (d > 0) {
        const uint32_t ud = static_cast<uint32_t>(d);
        if (n >= 0) {
            *quotient = static_cast<int32_t>(static_cast<uint32_t>(n) / ud);
            *remainder = static_cast<int32_t>(static_cast<uint32_t>(n) % ud);
            return;
        }
        // Negated as unsigned so that n = INT32_MIN works: n = -7, d = 2 gives q 3 and r 1, then
        // quotient -4 and remainder 1.
        const uint32_t magnitude = 0u - static_cast<uint32_t>(n);
        const uint32_t q = magnitude / ud;
        const uint32_t r = magnitude % ud;
        // -q - 1 and -q both fit: q <= 2^31.
        *quotient = static_cast<int32_t>(0u - q - (r != 0 ? 1u : 0u));
        *remainder = (r != 0) ? static_cast<int32_t>(ud - r) : 0;
        return;
    }
    if (d == 0) {
        *quotient = (n >= 0) ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
        *remainder = 0;
        return;
    }
    int64_t q = int64_t{n} / d;
    if (q * d != n && ((n < 0) != (d < 0))) --q;
    const int64_t r = int64_t{n} - q * d;
    if (q > std::numeric_limits<int32_t>::max()) q = std::numeric_limits<int32_t>::max();
    *quotient = static_cast<int32_t>(q);
    *remainder = static_cast<int32_t>(r);
}
