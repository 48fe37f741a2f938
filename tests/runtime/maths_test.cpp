/*
 * Tests for the maths commands, all run under the EngineTest fixture. Angles go in and come out in
 * degrees. Integer modulo truncates its operands before dividing. Boxes are a corner plus a signed
 * width and height. The random command draws from the global generator state gIsaacState. Its test
 * reseeds the generator before each check, so the expected values come from the known words that
 * follow seed 0.
 */
#include "runtime/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/isaac.h"
#include "support/engine_state.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();

using Maths = EngineTest;

TEST_F(Maths, AnglesInDegrees) {
    const struct {
        const char* name;
        double (*f)(double);
        double x, expected;
    } cases[] = {
        {"sin", CmdSin, 90, 1.0},          {"sin", CmdSin, 30, 0.5},
        {"cos", CmdCos, 180, -1.0},        {"tan", CmdTan, 45, 1.0},
        {"asin", CmdArcSin, 1.5, 90.0},    {"asin", CmdArcSin, -1, -90.0},
        {"asin", CmdArcSin, 0.5, 30.0},    {"acos", CmdArcCos, -2, 180.0},
        {"acos", CmdArcCos, 1, 0.0},       {"acos", CmdArcCos, 0.5, 60.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.f(c.x), c.expected, 1e-12) << c.name << "(" << c.x << ")";
    EXPECT_EQ(CmdArcTan2(1, 0), 90.0);
    EXPECT_EQ(CmdArcTan2(0, -1), 180.0);
    EXPECT_EQ(CmdPower(2, 10), 1024.0);
    EXPECT_TRUE(std::isnan(CmdSqrt(-1)));
}

// The cases show the rules. Operands are truncated toward zero, so 7.9 mod 0.5 becomes 7 mod 0 and
// gives 0. The result takes the dividend's sign, so 7 mod -3 is 1 and -7 mod 3 is -1. A zero
// divisor, NaN, and -2147483648 mod -1 all give 0. Values out of range are clamped: 1e12 becomes
// 2147483647, and -1e12 becomes -2147483648, whose remainder by 10 is -8.
TEST_F(Maths, IntModAndAbs) {
    const struct {
        double a, b, expected;
    } cases[] = {
        {7, -3, 1},   {-7, 3, -1},  {7.9, 0.5, 0}, {5, 0, 0},           {-2147483648.0, -1, 0},
        {1e12, 7, 2147483647 % 7},  {-1e12, 10, -8}, {9, kNan, 0},      {kNan, 4, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CmdIntMod(c.a, c.b), c.expected) << c.a << " mod " << c.b;

    EXPECT_EQ(CmdAbs(-2.5), 2.5);
    EXPECT_EQ(CmdAbs(3.0), 3.0);
    EXPECT_TRUE(std::signbit(CmdAbs(-0.0)));  // -0.0 is not below 0.0
    EXPECT_TRUE(std::isnan(CmdAbs(kNan)));
}

// Each box is x, y, width and height. A negative size extends from the corner toward smaller
// coordinates, so {10,10,-10,-10} covers 0..10 on both axes. It therefore touches {10,10,1,1} but
// misses {-5,-5,4,4}, which spans -5..-1. Shared edges and two zero-size boxes on the same point
// count as overlapping.
TEST_F(Maths, BoxesOverlap) {
    const struct {
        double box1[4], box2[4], expected;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, 1.0},    // edges touch
        {{0, 0, 10, 10}, {11, 0, 5, 5}, 0.0},
        {{0, 0, 10, 10}, {5, 11, 5, 5}, 0.0},    // apart on y only
        {{10, 10, -10, -10}, {10, 10, 1, 1}, 1.0},
        {{10, 10, -10, -10}, {-5, -5, 4, 4}, 0.0},
        {{3, 3, 0, 0}, {3, 3, 0, 0}, 1.0},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, 1.0},     // one inside the other
    };
    for (const auto& c : cases) {
        const double* p = c.box1;
        const double* q = c.box2;
        EXPECT_EQ(CmdBoxesOverlap(p[0], p[1], p[2], p[3], q[0], q[1], q[2], q[3]), c.expected)
            << p[0] << "," << p[1] << "," << p[2] << "," << p[3] << " / " << q[0] << "," << q[1];
    }
}

// An n of 0 or below returns 0 and leaves c where seeding put it. Any positive n, even 0.5,
// advances c, although 0.5 still yields 0.
TEST_F(Maths, RandomStepsTheGeneratorOncePerNumber) {
    IsaacSeed(0);
    EXPECT_EQ(CmdRandom(0), 0.0);
    EXPECT_EQ(CmdRandom(-3), 0.0);
    EXPECT_EQ(gIsaacState.c, 1u);  // only the seeding pass so far
    EXPECT_EQ(CmdRandom(0.5), 0.0);
    EXPECT_EQ(gIsaacState.c, 2u);

    // The words after seed 0 are known, so the results are too.
    IsaacSeed(0);
    // 6.9 truncates to 6, and the word is taken modulo n + 1, which is 7.
    EXPECT_EQ(CmdRandom(6.9), 0x52F1B2DAu % 7u);
    EXPECT_EQ(CmdRandom(4294967295.0), 0x2BDD209Eu);  // n + 1 wraps: the whole word
    // A value far past the 32-bit range gives the whole word, exactly as 4294967295 does.
    EXPECT_EQ(CmdRandom(1e300), 0x688C57F1u);
    EXPECT_EQ(CmdRandom(4294967294.0), 0x80D29A96u % 4294967295u);
}

}  // namespace
