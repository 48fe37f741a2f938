/*
 * 16.16 trigonometry, square roots and float conversion. Sine and cosine read one lazily built
 * 1024-entry quarter-wave table and fold the angle onto it by symmetry. The inverse square root
 * starts from a seed chosen by the mantissa bits, and the square root divides through
 * FixedMathReciprocal; Newton steps refine both.
 */
#include "raster/fixed_math.h"

#include <array>
#include <bit>
#include <cmath>

#include "raster/fixed_divide.h"
#include "runtime/int_math.h"

using intmath::WrapAdd;
using intmath::WrapSub;

namespace {

using SineTable = std::array<uint16_t, 1024>;

SineTable MakeSineTable() {
    SineTable table{};
    for (int32_t i = 0; i < 1024; ++i) {
        table[static_cast<size_t>(i)] = static_cast<uint16_t>(std::floor(65535.0 * std::sin(i * 1.5707963 / 1023.0)));
    }
    return table;
}

const SineTable& Sines() {
    static const SineTable table = MakeSineTable();
    return table;
}

// Leading zero bits of m, and the three bits just below its leading one
// (0 when m has fewer than four bits).
struct Mantissa {
    int32_t leadingZeros;
    int32_t bits;
};

Mantissa SplitMantissa(uint32_t m) {
    const int32_t n = std::countl_zero(m);
    const int32_t k = n <= 28 ? static_cast<int32_t>((m >> (28 - n)) & 7u) : 0;
    return {n, k};
}

int32_t SineOfTurns(int32_t angle, int32_t quarterTurns) {
    if (angle < 0) {
        // Adding full turns until the angle is no longer negative.
        angle %= kFixedFullTurn;
        if (angle < 0) angle += kFixedFullTurn;
    }
    // Radians times 10430 is about 1/65536 turns: pi/2 = 102943 gives 16383, and after the >> 4
    // entry 1023, so the sine is 65535.
    int32_t t = static_cast<int32_t>((static_cast<int64_t>(angle) * kFixedAngleScale) >> 16);
    t += quarterTurns * 0x4000;
    t >>= 4;
    int32_t i = t & 0x3FF;
    // Bit 0x400 marks the second and fourth quarters, which are read mirrored; bit 0x800 marks the
    // half where the sine is negative.
    if (t & 0x400) i = 1023 - i;
    const int32_t r = Sines()[static_cast<size_t>(i)];
    return (t & 0x800) ? -r : r;
}

}  // namespace

int32_t FloatToFixed(float f) {
    const float scaled = f * 65536.0f;
    if (std::isnan(scaled)) return 0;
    // Checked in float before the cast, because converting an out-of-range float to int32_t is
    // undefined.
    if (scaled >= 2147483648.0f) return INT32_MAX;
    if (scaled <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

uint16_t SineTableEntry(int32_t i) { return Sines()[static_cast<size_t>(i & 0x3FF)]; }

int32_t FixedSin(int32_t angle) { return SineOfTurns(angle, 0); }
int32_t FixedCos(int32_t angle) { return SineOfTurns(angle, 1); }

int32_t FixedInvSqrt(int32_t a) {
    if (a <= 0) return 0x7FFFFFFF;
    if (a == kFixedOne) return kFixedOne;
    const Mantissa mantissa = SplitMantissa(static_cast<uint32_t>(a));
    const int32_t e = mantissa.leadingZeros - 16;
    // 1/sqrt(1.kkk) seeds, 65536 / sqrt(2 (1 + k/8)).
    static constexpr uint16_t kSeed[8] = {46340, 43690, 41448, 39519, 37837, 36352, 35030, 33842};
    int32_t s = 2 * kSeed[mantissa.bits];
    // The exponent is halved here: an odd e shifts by the rounded-up half and then takes the extra
    // 1/sqrt(2) below.
    s = e <= 0 ? (s >> (-e >> 1)) : intmath::Shl(s, static_cast<unsigned>((e >> 1) + (e & 1)));
    if (e & 1) s = FixedMul(s, 46340);  // times 1/sqrt(2)
    for (int step = 0; step < 3; ++step) {
        int32_t p = FixedMul(a, s);
        p = FixedMul(s, p);
        s = FixedMul(s >> 1, WrapSub(0x30000, p));  // s/2 (3 - a s^2)
    }
    return s;
}

// The scan converter's reciprocal, which shares the seed table; only 0
// differs.
int32_t FixedMathReciprocal(int32_t a) { return a == 0 ? 0 : FixedReciprocal(a); }

int32_t FixedSqrt(int32_t a) {
    int32_t x = WrapAdd(a, kFixedOne) >> 1;
    for (int step = 0; step < 6; ++step) {
        // Beyond ±256.0 both operands drop 8 bits, so the reciprocal of x stays representable
        // while the ratio a/x is unchanged.
        const bool large = x >= (1 << 24) || x < -(1 << 24);
        const int32_t q = large ? FixedMul(a >> 8, FixedMathReciprocal(x >> 8)) : FixedMul(a, FixedMathReciprocal(x));
        // Newton step x = (a/x + x) / 2.
        x = WrapAdd(q, x) >> 1;
    }
    return x;
}
