/*
 * Checks the 16.16 fixed-point helpers: multiply, divide, float conversion, the quarter-wave sine
 * table, sine and cosine, inverse square root, reciprocal and square root. Each helper is pinned
 * by listed values and, where a double reference exists, held within a tolerance of it.
 */
#include "raster/fixed_math.h"

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

TEST(FixedMath, MultiplyTruncatesTowardMinusInfinity) {
    for (int32_t x : {0, 1, -1, 12345, -98765, INT32_MAX, INT32_MIN}) EXPECT_EQ(FixedMul(kFixedOne, x), x);
    // The product -1 >> 16 floors to -1, not to 0.
    EXPECT_EQ(FixedMul(-1, 1), -1);
    // 0x8000 * 0x8000 = 0x40000000, and shifting that down by 16 gives 0x4000, which is 0.25.
    EXPECT_EQ(FixedMul(0x8000, 0x8000), 0x4000);  // 0.5 x 0.5
}

TEST(FixedMath, DivideTruncatesTowardZero) {
    EXPECT_EQ(FixedDiv(0x20000, 0x40000), 0x8000);
    // The exact value is -21845.33. Truncation toward zero gives -21845, where flooring would give
    // -21846.
    EXPECT_EQ(FixedDiv(-kFixedOne, 3 * kFixedOne), -21845);  // -0.33333, not -21846
    // 2/320 is 0.00625, and 0.00625 * 65536 = 409.6, which truncates to 409.
    EXPECT_EQ(FixedDiv(2 * kFixedOne, 320 * kFixedOne), 409);
}

TEST(FixedMath, FloatToFixedTruncatesAndSaturates) {
    struct Case {
        float value;
        int32_t expected;
    };
    const Case cases[] = {
        {-1.5f, -98304},     {0.00001f, 0},          {1.0f, 0x10000},          {-0.00001f, 0},
        {32767.5f, 0x7FFF8000}, {40000.0f, INT32_MAX}, {-40000.0f, INT32_MIN}, {INFINITY, INT32_MAX},
        {-INFINITY, INT32_MIN}, {NAN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToFixed(c.value), c.expected) << c.value;
}

TEST(FixedMath, QuarterWaveTable) {
    EXPECT_EQ(SineTableEntry(0), 0);
    EXPECT_EQ(SineTableEntry(1), 100);
    // The last entry is 65534, just below 1.0, so sine and cosine peak there rather than at 65536.
    EXPECT_EQ(SineTableEntry(1023), 65534);
}

TEST(FixedMath, SineAndCosine) {
    EXPECT_EQ(FixedSin(0), 0);
    EXPECT_EQ(FixedCos(0), 65534);
    // pi/2 * 65536 is about 102943.7.
    EXPECT_EQ(FixedSin(102944), 65534);  // pi/2
    EXPECT_EQ(FixedSin(-102944), -65534);
    for (int32_t angle : {-1, -50000, -411774, -900000, INT32_MIN}) {
        int32_t shifted = angle;
        while (shifted < 0) shifted += kFixedFullTurn;
        EXPECT_EQ(FixedSin(angle), FixedSin(shifted)) << angle;
    }
    // Within a few table steps of the true values across a turn.
    for (int32_t angle = 0; angle < kFixedFullTurn; angle += 997) {
        const double radians = angle / 65536.0;
        EXPECT_NEAR(FixedSin(angle) / 65536.0, std::sin(radians), 0.004) << angle;
        EXPECT_NEAR(FixedCos(angle) / 65536.0, std::cos(radians), 0.004) << angle;
    }
}

TEST(FixedMath, InverseSquareRoot) {
    EXPECT_EQ(FixedInvSqrt(0x10000), 0x10000);
    // 1/sqrt(4.0) is 0.5, or 32768; the listed result sits one unit below it.
    EXPECT_EQ(FixedInvSqrt(0x40000), 32767);
    // Zero saturates to the largest positive value.
    EXPECT_EQ(FixedInvSqrt(0), 0x7FFFFFFF);
    for (int32_t a : {9, 100, 0x8000, 0x18000, 0x123456, 25 * 0x10000, 0x7FFFFFFF}) {
        const double expected = 65536.0 / std::sqrt(a / 65536.0);
        EXPECT_NEAR(FixedInvSqrt(a), expected, expected * 0.001 + 2) << a;
    }
}

TEST(FixedMath, Reciprocal) {
    struct Case {
        int32_t a;
        int32_t expected;
    };
    const Case cases[] = {
        {0x10000, 0x10000}, {0x20000, 0x8000}, {0x18000, 43690}, {-0x10000, -0x10000},
        {0x7FFFFFFF, 2},    {100, 42950173},   {17, 252641280},  {0, 0},
    };
    // Unlike FixedReciprocal, which the division tests pin to 0x7FFFFFFF for zero, this one
    // returns 0 for zero.
    for (const Case& c : cases) EXPECT_EQ(FixedMathReciprocal(c.a), c.expected) << c.a;
}

// Six Newton steps from (a + 1) / 2: close for the small values it is
// meant for.
TEST(FixedMath, SquareRoot) {
    for (double value : {0.25, 2.0, 4.0, 10.0, 100.0}) {
        const int32_t a = static_cast<int32_t>(value * 65536.0);
        EXPECT_NEAR(FixedSqrt(a) / 65536.0, std::sqrt(value), std::sqrt(value) * 0.002) << value;
    }
}

}  // namespace
