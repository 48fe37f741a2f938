/*
 * Checks the fixed-point reciprocals and floor division against listed values, exact powers of two
 * and a relative error bound. ShiftedSeedReciprocal rebuilds the reciprocal with its seed found
 * from the leading-zero count, then applies two Newton steps. FixedReciprocal must match it bit
 * for bit for every magnitude below 2^24 and for sampled larger ones. FloorDivMod is checked on
 * exact results and on the saturated values it gives outside its contract.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

#include "raster/fixed_divide.h"
#include "runtime/int_math.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(FixedReciprocal, ListedValues) {
    const struct {
        int32_t a, expected;
    } cases[] = {
        {0x10000, 0x10000}, {0x20000, 0x8000},     {0x18000, 43690},       {-0x10000, -0x10000}, {0, 0x7FFFFFFF},
        {kMax, 2},          {100, 42950173},       {17, 252641280},        {3, 1342177280},      {1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FixedReciprocal(c.a), c.expected) << c.a;
}

TEST(FixedReciprocalPrecise, ListedValues) {
    const struct {
        int32_t a, expected;
    } cases[] = {{16, 268435456}, {256, 16777216}, {100, 42949546}, {255, 16842753}, {17, 0x0F0F0000},
                 {1000, 0x0041892A}, {65536, 0x10000}};
    for (const auto& c : cases) EXPECT_EQ(FixedReciprocalPrecise(c.a), c.expected) << c.a;
    EXPECT_EQ(FixedReciprocal(255), 16842787);
}

// A power of two has an exact 16.16 reciprocal, 2^32 >> shift, so both functions must hit it
// exactly. For example, shift 16 gives a = 65536 and a result of 65536. The precise variant is
// only checked from a = 16 up.
TEST(FixedReciprocal, PowersOfTwoExactOthersWithinThreeInTenThousand) {
    for (int shift = 2; shift < 31; ++shift) {
        const int32_t a = int32_t{1} << shift;
        const int64_t exact = (int64_t{1} << 32) >> shift;
        EXPECT_EQ(FixedReciprocal(a), exact) << a;
        EXPECT_EQ(FixedReciprocal(-a), -exact) << a;
        if (shift >= 4) {
            EXPECT_EQ(FixedReciprocalPrecise(a), exact) << a;
        }
    }
    // "About" three in ten thousand: the last Newton step truncates, which
    // adds up to two units on the smallest results.
    for (int32_t a = 16; a <= (1 << 20); a += 37) {
        const double exact = 4294967296.0 / a;
        // The tolerance grows with the result. For a = 16 the exact value is 268435456, so the
        // allowed distance is about 80533.
        EXPECT_NEAR(FixedReciprocal(a), exact, exact * 3e-4 + 2) << a;
        EXPECT_NEAR(FixedReciprocalPrecise(a), exact, exact * 3e-4 + 2) << a;
    }
}

// The reciprocal as first written, seed worked out by shifts: the reference
// for the table-seeded one.
int32_t ShiftedSeedReciprocal(int32_t a) {
    if (a == 0) return 0x7FFFFFFF;
    // Unary minus on kMin would overflow, so the magnitude is taken with WrapNeg.
    const int32_t m = (a < 0) ? intmath::WrapNeg(a) : a;
    const uint32_t um = static_cast<uint32_t>(m);
    const int n = std::countl_zero(um);
    // k holds the three bits just below the leading one. For a = 0x18000, n = 15 and um >> 13 =
    // 0b1100, so k = 4. When fewer than three bits lie below the leading one, k is 0.
    const uint32_t k = (n <= 28) ? ((um >> (28 - n)) & 7u) : 0u;
    int32_t s = static_cast<int32_t>(kReciprocalSeed[k]) * 4;
    const int e = n - 16;
    // The seed, read from kReciprocalSeed[k] and scaled by 4, is shifted right when n <= 16 and
    // left otherwise, by |n - 16|.
    s = (e <= 0) ? (s >> -e) : intmath::Shl(s, static_cast<unsigned>(e));
    // Each Newton step sets s to s * (2 - m * s) in 16.16; 0x20000 is 2.0 here.
    for (int step = 0; step < 2; ++step) s = FixedMul(s, intmath::WrapSub(0x20000, FixedMul(m, s)));
    return (a < 0) ? intmath::WrapNeg(s) : s;
}

TEST(FixedReciprocal, SameAsWithShiftedSeeds) {
    // Every magnitude below 2^24, and beyond it every leading-zero count
    // with every three bits below the leading one, at both ends of their
    // range and in between.
    for (int32_t a = 0; a < (1 << 24); ++a) ASSERT_EQ(FixedReciprocal(a), ShiftedSeedReciprocal(a)) << a;
    std::mt19937 rng(7);
    for (int top = 24; top < 32; ++top) {
        for (uint32_t bits = 0; bits < 8; ++bits) {
            // lead sets the leading bit at position top plus the chosen three bits under it. rest
            // masks all lower bits, which are tried as all zero, all one and random.
            const uint32_t lead = (1u << top) | (bits << (top - 3));
            const uint32_t rest = (1u << (top - 3)) - 1;
            for (const uint32_t low : {0u, rest, static_cast<uint32_t>(rng()) & rest}) {
                const auto a = static_cast<int32_t>(lead | low);
                ASSERT_EQ(FixedReciprocal(a), ShiftedSeedReciprocal(a)) << a;
                ASSERT_EQ(FixedReciprocal(intmath::WrapNeg(a)), ShiftedSeedReciprocal(intmath::WrapNeg(a))) << a;
            }
        }
    }
    for (int32_t a : {kMin, kMax, -1, -(1 << 24)}) EXPECT_EQ(FixedReciprocal(a), ShiftedSeedReciprocal(a)) << a;
    for (int i = 0; i < 100000; ++i) {
        const auto a = static_cast<int32_t>(rng());
        ASSERT_EQ(FixedReciprocal(a), ShiftedSeedReciprocal(a)) << a;
    }
}

// The bound the projection's clip-space cull leans on, for every value it
// covers.
TEST(FixedReciprocal, WithinItsBoundOverTheBoundedRange) {
    for (int32_t a = kReciprocalBoundedFrom; a < kReciprocalBoundedBelow; ++a) {
        // The error is the product r * a measured against 2^32, which is exactly 1.0 times 1.0 in
        // 16.16.
        const int64_t error = int64_t{FixedReciprocal(a)} * a - (int64_t{1} << 32);
        ASSERT_LE(error < 0 ? -error : error, (int64_t{1} << 20) + a) << a;
    }
}

// The quotient rounds toward minus infinity and the remainder is never negative for a positive
// divisor. For example, -7 / 3 gives q = -3 and r = 2, since -3 * 3 + 2 = -7.
TEST(FloorDivMod, ListedValuesAndSaturatedOnes) {
    const struct {
        int32_t n, d, q, r;
    } cases[] = {
        {7, 3, 2, 1},     {-7, 3, -3, 2}, {-6, 3, -2, 0},   {0, 5, 0, 0},         {5, 5, 1, 0},
        {-1, 16, -1, 15}, {kMin, 16, -134217728, 0},      {kMax, 1, kMax, 0},  {kMin, 1, kMin, 0},
        {kMin, kMax, -2, kMax - 1},
        // Outside the contract, without a trap: no divisor, a negative one.
        {5, 0, kMax, 0},  {-5, 0, kMin, 0}, {kMin, -1, kMax, 0}, {7, -2, -4, -1},
    };
    for (const auto& c : cases) {
        // The 12345 sentinels expose any output that FloorDivMod leaves unwritten.
        int32_t q = 12345, r = 12345;
        FloorDivMod(c.n, c.d, &q, &r);
        EXPECT_EQ(q, c.q) << c.n << " / " << c.d;
        EXPECT_EQ(r, c.r) << c.n << " / " << c.d;
    }
}

}  // namespace
