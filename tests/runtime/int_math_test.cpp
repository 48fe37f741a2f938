/*
 * Tests the intmath helpers. They do 32-bit integer arithmetic with two's-complement wrapping,
 * division truncated toward zero, arithmetic right shift and full 64-bit products, and they
 * convert doubles to integers with saturation.
 */
#include "runtime/int_math.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace intmath;

TEST(IntMath, WrapsAt32Bits) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(WrapAdd(kMax, 1), kMin);
    EXPECT_EQ(WrapSub(kMin, 1), kMax);
    EXPECT_EQ(WrapMul(0x10000, 0x10000), 0);
    EXPECT_EQ(WrapNeg(kMin), kMin);
    // The one overflowing quotient wraps to kMin with remainder 0 instead of trapping.
    EXPECT_EQ(DivTrunc(kMin, -1), kMin);
    EXPECT_EQ(ModTrunc(kMin, -1), 0);
    // The quotient rounds toward zero (-3.5 gives -3), and the remainder takes the dividend's
    // sign.
    EXPECT_EQ(DivTrunc(-7, 2), -3);
    EXPECT_EQ(ModTrunc(-7, 2), -1);
    // The sign bit is copied in, so -1 stays -1 and -16 shifted by 2 gives -4.
    EXPECT_EQ(Sar(-1, 4), -1);
    EXPECT_EQ(Sar(-16, 2), -4);
    EXPECT_EQ(Mul64(kMax, kMax), int64_t{kMax} * kMax);
}

TEST(IntMath, DoubleToIntSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are dropped toward zero, NaN gives 0, and values beyond the range, infinities
    // included, clamp to the nearest limit.
    struct Case { double in; int32_t out; } cases[] = {
        {0.0, 0}, {2.9, 2}, {-2.9, -2}, {nan, 0}, {inf, INT32_MAX}, {-inf, INT32_MIN},
        {3e9, INT32_MAX}, {-3e9, INT32_MIN}, {2147483647.0, INT32_MAX}, {-2147483648.0, INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(ToInt32(c.in), c.out) << c.in;
    EXPECT_EQ(ToUint32(4294967295.0), 0xFFFFFFFFu);
    // -1.0 gives all bits set rather than 0.
    EXPECT_EQ(ToUint32(-1.0), 0xFFFFFFFFu);
    EXPECT_EQ(ToUint32(nan), 0u);
}
