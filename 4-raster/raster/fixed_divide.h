// The scan converter's integer divisions: a Newton reciprocal in two
// precisions and an exact floor division. None of them divides per pixel;
// they run once per vertex, edge, triangle or 16-pixel run.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "raster/fixed_math.h"
#include "runtime/int_math.h"

// Seed of 2^32 / m: 2 / (1.kkk) scaled by the position of m's leading one,
// kkk the three bits below it (none when m < 8). One table entry per
// leading-zero count and kkk, worked out from the seed table as the
// shifts would work it out.
inline constexpr auto kReciprocalSeeds = [] {
    std::array<int32_t, 33 * 8> seeds{};
    for (int n = 0; n <= 32; ++n) {
        for (int k = 0; k < 8; ++k) {
            const int32_t s = static_cast<int32_t>(kReciprocalSeed[n <= 28 ? k : 0]) * 4;
            const int e = n - 16;
            seeds[static_cast<size_t>(n * 8 + k)] = (e <= 0) ? (s >> -e) : intmath::Shl(s, static_cast<unsigned>(e));
        }
    }
    return seeds;
}();

inline int32_t ReciprocalSeed(uint32_t m) {
    const int n = std::countl_zero(m);
    const uint32_t kkk = ((m << (n & 31)) >> 28) & 7u;
    return kReciprocalSeeds[static_cast<size_t>(n) * 8 + kkk];
}

// About 2^32 / a (the 16.16 reciprocal of a 16.16 value), with the sign of a.
// 0 gives 0x7FFFFFFF. Magnitudes below 8 give no usable result. Inline: the
// projection runs it once per vertex.
inline int32_t FixedReciprocal(int32_t a) {
    if (a == 0) return 0x7FFFFFFF;
    const int32_t m = (a < 0) ? intmath::WrapNeg(a) : a;
    int32_t s = ReciprocalSeed(static_cast<uint32_t>(m));
    for (int step = 0; step < 2; ++step) s = FixedMul(s, intmath::WrapSub(0x20000, FixedMul(m, s)));
    return (a < 0) ? intmath::WrapNeg(s) : s;
}

// How far FixedReciprocal can be trusted, for callers that bound what it
// does: for kReciprocalBoundedFrom <= a < kReciprocalBoundedBelow,
// |FixedReciprocal(a) x a - 2^32| <= 2^20 + a. The seed lies within 1/9
// below 1/a and two Newton steps take that to (1/9)^4 < 2^-12 (the 2^20);
// the truncating products cost about a unit of the result (the a). Checked
// for every a in the range.
inline constexpr int32_t kReciprocalBoundedFrom = 1 << 8;
inline constexpr int32_t kReciprocalBoundedBelow = 1 << 24;

// The same reciprocal with its correction factor kept in 8.24, for the
// doubled triangle area (a > 15); it has no zero or sign handling.
int32_t FixedReciprocalPrecise(int32_t a);

// quotient = floor(n / d), remainder = n - quotient * d (0 <= remainder < d)
// for every n and d > 0. Outside that contract it never traps: d = 0 gives
// the quotient 0x7FFFFFFF (or INT32_MIN for n < 0) and remainder 0; d < 0
// gives the floor quotient saturated to 32 bits and remainder n - q * d cut
// to 32 bits (INT32_MIN / -1 gives 0x7FFFFFFF).
void FloorDivMod(int32_t n, int32_t d, int32_t* quotient, int32_t* remainder);
