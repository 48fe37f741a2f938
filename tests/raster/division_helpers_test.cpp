#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "raster/fixed_divide.h"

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
        EXPECT_NEAR(FixedReciprocal(a), exact, exact * 3e-4 + 2) << a;
        EXPECT_NEAR(FixedReciprocalPrecise(a), exact, exact * 3e-4 + 2) << a;
    }
}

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
        int32_t q = 12345, r = 12345;
        FloorDivMod(c.n, c.d, &q, &r);
        EXPECT_EQ(q, c.q) << c.n << " / " << c.d;
        EXPECT_EQ(r, c.r) << c.n << " / " << c.d;
    }
}

}  // namespace
