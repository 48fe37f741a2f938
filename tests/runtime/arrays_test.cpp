/*
 * Tests the runtime's numeric array (NumArray) and generic array (DynArray). It covers how
 * dimensioning picks a shape, a capacity and inline or heap storage, how ElementAt checks indices,
 * and how oversized requests fail. It also covers how redimensioning, copying and size queries
 * behave. Each test runs on the EngineTest fixture, and RuntimeErrorOf reports the error number a
 * call raises: 9 for a bad index, 7 for sizes or storage that cannot be had. Most tests are tables
 * of cases, with SCOPED_TRACE naming the sizes of a failing case.
 */
#include "runtime/arrays.h"
#include "support/engine_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/process_fake.h"

namespace {

struct Pair {
    // Small element type for DynArray; only element addresses are checked with it.
    double a = 0, b = 1;
};
struct Record8 {
    // Record with nonzero defaults, so a test can tell an element reset to its defaults (f[2] back
    // to 310) from one left alone or zero-filled.
    double f[8] = {0, 0, 310, 0, 0, 230, 1, 1};
};

struct Sizes {
    double s0, s1, s2, s3;
};

using Arrays = EngineTest;

// Dimensioning and element access, for both array kinds at once.
TEST_F(Arrays, CapacitiesAndIndexChecks) {
    // One dimensioning plus one access, with the expected capacity of each array kind, the
    // dimension count and the flat offset the index must land on.
    struct Case {
        Sizes sizes;
        int32_t numCapacity;
        bool inlineStore;
        int32_t dynCapacity;
        int32_t dimensions;
        int32_t index[4];
        int32_t offset;  // -1: error 9
    };
    // The expected capacities follow one rule. NumArray takes the smallest multiple of 8 above the
    // element count (8 gives 16, 15 gives 16, 120 gives 128), and DynArray the smallest multiple
    // of 64 above it (64 gives 128). Only capacities up to 16 stay inline. A first size below 1,
    // even 0.5, gives zero dimensions, so no index is valid. An index in an unused dimension, one
    // index too many, or a negative size anywhere also fails. The 2x3x4x5 case ends at 119, the
    // last of its 120 elements.
    const Case cases[] = {
        {{0, 0, 0, 0}, 8, true, 64, 0, {0, 0, 0, 0}, -1},
        {{0.5, 0, 0, 0}, 8, true, 64, 0, {0, 0, 0, 0}, -1},
        {{8, 0, 0, 0}, 16, true, 64, 1, {7, 0, 0, 0}, 7},
        {{8, 0, 0, 0}, 16, true, 64, 1, {8, 0, 0, 0}, -1},
        {{16, 0, 0, 0}, 24, false, 64, 1, {15, 0, 0, 0}, 15},
        {{2.7, 0, 0, 0}, 8, true, 64, 1, {1, 0, 0, 0}, 1},
        {{2.7, 0, 0, 0}, 8, true, 64, 1, {2, 0, 0, 0}, -1},
        {{64, 0, 0, 0}, 72, false, 128, 1, {63, 0, 0, 0}, 63},
        {{3, 0, 0, 0}, 8, true, 64, 1, {1, 2, 0, 0}, -1},
        {{5, 3, 0, 0}, 16, true, 64, 2, {4, 2, 0, 0}, 14},
        {{5, 3, 0, 0}, 16, true, 64, 2, {1, 3, 0, 0}, -1},
        {{5, 3, 0, 0}, 16, true, 64, 2, {0, 0, 1, 0}, -1},
        {{2, 3, 4, 5}, 128, false, 128, 4, {1, 2, 3, 4}, 119},
        {{2, 3, 4, 5}, 128, false, 128, 4, {0, 0, 0, -1}, -1},
        {{4, -2, 0, 0}, 8, true, 64, 2, {0, 0, 0, 0}, -1},
        {{-3, 2, 0, 0}, 8, true, 64, 2, {0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sizes " << c.sizes.s0 << "," << c.sizes.s1 << ","
                                        << c.sizes.s2 << "," << c.sizes.s3 << " index "
                                        << c.index[0] << "," << c.index[1] << "," << c.index[2]
                                        << "," << c.index[3]);
        // Both kinds get the same sizes and must agree on the shape while their capacities differ.
        NumArray num;
        DynArray<Pair> dyn;
        num.Dimension(c.sizes.s0, c.sizes.s1, c.sizes.s2, c.sizes.s3);
        dyn.Dimension(c.sizes.s0, c.sizes.s1, c.sizes.s2, c.sizes.s3);
        EXPECT_EQ(num.shape.capacity, c.numCapacity);
        EXPECT_EQ(num.UsesInlineStore(), c.inlineStore);
        EXPECT_EQ(dyn.shape.capacity, c.dynCapacity);
        EXPECT_EQ(num.shape.dimensionCount, c.dimensions);
        EXPECT_EQ(dyn.shape.dimensionCount, c.dimensions);
        const int32_t* x = c.index;
        // A valid index is checked as a pointer into the array's own data block.
        if (c.offset >= 0) {
            EXPECT_EQ(num.ElementAt(x[0], x[1], x[2], x[3]), num.data + c.offset);
            EXPECT_EQ(dyn.ElementAt(x[0], x[1], x[2], x[3]), dyn.data + c.offset);
        } else {
            EXPECT_EQ(RuntimeErrorOf([&] { num.ElementAt(x[0], x[1], x[2], x[3]); }), 9.0);
            EXPECT_EQ(RuntimeErrorOf([&] { dyn.ElementAt(x[0], x[1], x[2], x[3]); }), 9.0);
        }
    }
}

// An array never dimensioned has no element 0; access raises error 9 instead of touching storage.
TEST_F(Arrays, NeverDimensionedHasNoStorage) {
    NumArray num;
    DynArray<DynString> strings;
    EXPECT_EQ(RuntimeErrorOf([&] { num.ElementAt(0); }), 9.0);
    EXPECT_EQ(RuntimeErrorOf([&] { strings.ElementAt(0); }), 9.0);
}

// Counts or strides beyond 32 bits, or storage that cannot be had, are error
// 7; an array that failed this way stays safe to use and to destroy.
TEST_F(Arrays, OversizedDimensionsAreError7) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 70000 by 70000 and 2000 cubed overflow a 32-bit count, 3e9 exceeds one, infinity and NaN are
    // no size at all, and 3e8 doubles cannot be allocated.
    const Sizes cases[] = {
        {3e9, 0, 0, 0},          {70000, 70000, 0, 0}, {2000, 2000, 2000, 0},
        {70000, -70000, 0, 0},   {2, 2, -2e9, 0},      {inf, 0, 0, 0},
        {nan, 0, 0, 0},          {3e8, 0, 0, 0},  // 2.4 GB of doubles
    };
    for (const Sizes& s : cases) {
        SCOPED_TRACE(testing::Message() << s.s0 << "," << s.s1 << "," << s.s2 << "," << s.s3);
        NumArray num;
        // Dimensioned to 20 first, so a failed call must leave a usable array. The capacity of at
        // most 24 (the smallest multiple of 8 above 20) shows no huge block was kept.
        num.Dimension(20);
        EXPECT_EQ(RuntimeErrorOf([&] { num.Dimension(s.s0, s.s1, s.s2, s.s3); }), 7.0);
        EXPECT_LE(num.shape.capacity, 24);
        DynArray<DynString> strings;
        EXPECT_EQ(RuntimeErrorOf([&] { strings.Dimension(s.s0, s.s1, s.s2, s.s3); }), 7.0);
    }
    // 4e7 fits in 32 bits, but 4e7 records of 64 bytes each need about 2.56e9 bytes, so the
    // allocation itself fails.
    DynArray<Record8> records;  // 4e7 records of 64 bytes
    EXPECT_EQ(RuntimeErrorOf([&] { records.Dimension(4e7); }), 7.0);
    // After the failed dimensioning the array has no storage, so access is error 9, not a crash.
    EXPECT_EQ(RuntimeErrorOf([&] { records.ElementAt(0); }), 9.0);
}

// Dimensioning to a smaller shape keeps the larger block and its capacity. 100 elements give 104,
// and 10x2 needs only 20, yet the capacity stays 104. Every double in the block is zeroed, even
// data[99] outside the new shape.
TEST_F(Arrays, DimensioningClearsAndKeepsTheLargerBlock) {
    NumArray num;
    num.Dimension(100);
    double* block = num.data;
    *num.ElementAt(99) = 5.0;
    num.Dimension(10, 2);
    EXPECT_EQ(num.data, block);
    EXPECT_EQ(num.shape.capacity, 104);
    EXPECT_EQ(*num.ElementAt(9, 1), 0.0);
    EXPECT_EQ(num.data[99], 0.0);
    num.Dimension(0);  // a first size below 1 renews the storage
    EXPECT_TRUE(num.UsesInlineStore());
    EXPECT_EQ(num.shape.capacity, 8);

    // DynArray resets the first `needed` elements and keeps the rest.
    DynArray<Record8> records;
    // 100 records give a capacity of 128, the smallest multiple of 64 above 100.
    records.Dimension(100);
    records.ElementAt(0)->f[0] = 7;
    records.ElementAt(99)->f[0] = 7;
    records.Dimension(10);
    EXPECT_EQ(records.shape.capacity, 128);
    EXPECT_EQ(records.ElementAt(0)->f[0], 0.0);
    // Element 9 is back to the Record8 defaults, not zero-filled.
    EXPECT_EQ(records.ElementAt(9)->f[2], 310.0);
    // Record 99 lies beyond the reset part of the kept block, so its old value survives.
    EXPECT_EQ(records.data[99].f[0], 7.0);
}

// String arrays use DimensionStrings. Sizes of all zero still give 64 empty strings, and 100
// strings move to a 128-string block with every string empty.
TEST_F(Arrays, StringArraysHoldEmptyTextAndGrow) {
    DynArray<DynString> strings;
    strings.DimensionStrings(0, 0, 0, 0);
    EXPECT_EQ(strings.shape.capacity, 64);
    for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(strings.data[i].Length(), 0);
    strings.DimensionStrings(3, 2);
    strings.ElementAt(2, 1)->AssignCString("kept until dimensioned again");
    strings.DimensionStrings(100);
    EXPECT_EQ(strings.shape.capacity, 128);
    EXPECT_EQ(strings.ElementAt(5)->Length(), 0);
    strings.ElementAt(10)->AssignCString("first");
    strings.ElementAt(99)->AssignCString("last");
    // Only the 64 strings that 2 elements need are emptied; string 99, past them, keeps its text.
    strings.DimensionStrings(2);  // kept block: the first 64 strings empty again
    EXPECT_STREQ(strings.data[10].CStr(), "");
    EXPECT_STREQ(strings.data[99].CStr(), "last");
}

TEST_F(Arrays, RedimensionKeepsTheOverlap) {
    struct Case {
        Sizes from, to;
    };
    const Case cases[] = {
        {{5, 3, 0, 0}, {3, 4, 0, 0}},    // inline to inline
        {{5, 3, 0, 0}, {10, 10, 0, 0}},  // inline to heap
        {{12, 9, 0, 0}, {9, 12, 0, 0}},  // heap to heap: the block is taken over
        {{4, 3, 2, 0}, {2, 3, 4, 0}},
        {{6, 0, 0, 0}, {3, 5, 0, 0}},
    };
    // Encodes the indices in each value, plus 1, so no kept element can read 0 and look cleared.
    const auto value = [](int32_t i, int32_t j, int32_t k) { return 100.0 * i + 10.0 * j + k + 1; };
    for (const Case& c : cases) {
        NumArray a;
        a.Dimension(c.from.s0, c.from.s1, c.from.s2, c.from.s3);
        // A size of 0 counts as 1 here, because index 0 is accepted in an unused dimension.
        const int32_t n0 = a.shape.size0, n1 = std::max(a.shape.size1, 1), n2 = std::max(a.shape.size2, 1);
        for (int32_t i = 0; i < n0; ++i)
            for (int32_t j = 0; j < n1; ++j)
                for (int32_t k = 0; k < n2; ++k) *a.ElementAt(i, j, k) = value(i, j, k);
        a.Redimension(c.to.s0, c.to.s1, c.to.s2, c.to.s3);
        EXPECT_EQ(a.shape.size0, static_cast<int32_t>(c.to.s0));
        EXPECT_EQ(a.shape.size1, static_cast<int32_t>(c.to.s1));
        const int32_t m0 = a.shape.size0, m1 = std::max(a.shape.size1, 1), m2 = std::max(a.shape.size2, 1);
        for (int32_t i = 0; i < m0; ++i)
            for (int32_t j = 0; j < m1; ++j)
                for (int32_t k = 0; k < m2; ++k) {
                    // An element survives only if it lay inside the old bounds in every dimension.
                    // For example, 6 becoming 3x5 keeps (i,0) for i below 3, and everything else
                    // reads 0.
                    const bool kept = i < n0 && j < n1 && k < n2;
                    EXPECT_EQ(*a.ElementAt(i, j, k), kept ? value(i, j, k) : 0.0)
                        << c.from.s0 << "x" << c.from.s1 << " -> " << c.to.s0 << "x" << c.to.s1
                        << " at " << i << "," << j << "," << k;
                }
    }
}

TEST_F(Arrays, CopyListAndSizeQueries) {
    NumArray a;
    const double values[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // Builds a one-dimensional array of 20 from the list of values.
    a.DimensionFromList(20, values);
    EXPECT_EQ(a.shape.size0, 20);
    EXPECT_EQ(*a.ElementAt(19), 20.0);

    NumArray b;
    // The copy gets a block of its own instead of sharing a's.
    b.CopyFrom(a);
    EXPECT_NE(b.data, a.data);
    EXPECT_EQ(*b.ElementAt(0), 1.0);
    EXPECT_EQ(*b.ElementAt(19), 20.0);
    b.CopyFrom(b);  // onto itself: unchanged
    EXPECT_EQ(*b.ElementAt(19), 20.0);

    NumArray c;
    c.Dimension(4, 5, 6);
    const struct {
        double n, size;
    } sizes[] = {{0, 4}, {1, 5}, {2.5, 6}, {3.9, 0}, {4, 0}, {-1, 0}};
    for (const auto& s : sizes) EXPECT_EQ(c.DimensionSize(s.n), s.size) << s.n;
}

}  // namespace
