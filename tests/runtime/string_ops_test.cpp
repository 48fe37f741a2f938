/*
 * Tests for string concatenation, chained appends and the relational operators. The operators
 * cover every pairing of DynString, C string, int, float and double. Each relation returns 1.0 or
 * 0.0. Two texts compare by unsigned bytes. A number and a text compare numerically, using the
 * number read from the text's start. The RelationSet helper checks all six relations against a
 * single expected order, and running each case with the operands swapped checks the mirrored
 * operator.
 */
#include "runtime/string_ops.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {
std::string Text(const DynString& s) { return std::string(s.CStr(), s.length); }
}  // namespace

// Every concatenation result, even an empty one, has a 512-byte block.
TEST(StringOps, ConcatenationsJoinTextsAndNumberTexts) {
    const DynString score("score: "), x("x"), empty;
    struct Case { DynString result; const char* text; } cases[] = {
        {ConcatStringString(score, x), "score: x"},
        {ConcatCStringString("a", x), "ax"},
        {ConcatIntString(3, x), "3x"},
        {ConcatFloatString(2.5f, x), "2.5x"},
        {ConcatDoubleString(-0.25, x), "-.25x"},
        {ConcatStringCString(x, "yz"), "xyz"},
        {ConcatCStringCString("ab", "cd"), "abcd"},
        {ConcatIntCString(3, "x"), "3x"},
        {ConcatFloatCString(2.5f, "x"), "2.5x"},
        {ConcatDoubleCString(100, " pts"), "100 pts"},
        {ConcatStringInt(x, -7), "x-7"},
        {ConcatCStringInt("x", -7), "x-7"},
        {ConcatStringFloat(x, 0.1f), "x.1000000015"},
        {ConcatCStringFloat("x", 0.5f), "x.5"},
        {ConcatStringDouble(score, 0.5), "score: .5"},
        {ConcatStringDouble(score, 1e20), "score: 1.000000000e+20"},
        {ConcatCStringDouble("Level ", 12), "Level 12"},
        {ConcatStringString(x, x), "xx"},
        {ConcatStringString(empty, empty), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.result), c.text);
        EXPECT_EQ(c.result.capacity, 512u) << c.text;
    }

    const std::string long600(600, 'L');
    // The 601-character result outgrows 512 bytes and gets a 1024-byte block.
    const DynString joined = ConcatStringCString(DynString(long600.c_str()), "!");
    EXPECT_EQ(Text(joined), long600 + "!");
    EXPECT_EQ(joined.capacity, 1024u);
}

TEST(StringOps, CompoundAppendsWithNumbers) {
    DynString s("n=");
    // Each append returns the string itself, so calls chain. Numbers are appended in the same form
    // that number texts take.
    s.AppendInt(-3).AppendCString(",").AppendFloat(0.5f).AppendCString(",").AppendDouble(1.0 / 3);
    EXPECT_EQ(Text(s), "n=-3,.5,.3333333333");
}

namespace {
// All six relations for one pairing of operand kinds.
template <class L, class R>
struct RelationSet {
    // Function pointers for one operand pairing. RELATION_SET fills them by pasting the kind names
    // into each operator's name.
    double (*equal)(L, R), (*notEqual)(L, R), (*less)(L, R), (*lessEqual)(L, R), (*greater)(L, R),
        (*greaterEqual)(L, R);

    // order: -1, 0 or 1 for left against right; 2 when unordered (NaN).
    void Check(L left, R right, int order, const std::string& what) const {
        const bool ordered = order != 2;
        // For an unordered pair only notEqual gives 1.0. For order 2, equal, less, lessEqual,
        // greater and greaterEqual all give 0.0.
        EXPECT_EQ(equal(left, right), ordered && order == 0 ? 1.0 : 0.0) << what;
        EXPECT_EQ(notEqual(left, right), ordered && order == 0 ? 0.0 : 1.0) << what;
        EXPECT_EQ(less(left, right), ordered && order < 0 ? 1.0 : 0.0) << what;
        EXPECT_EQ(lessEqual(left, right), ordered && order <= 0 ? 1.0 : 0.0) << what;
        EXPECT_EQ(greater(left, right), ordered && order > 0 ? 1.0 : 0.0) << what;
        EXPECT_EQ(greaterEqual(left, right), ordered && order >= 0 ? 1.0 : 0.0) << what;
    }
};
// For example, RELATION_SET(String, CString) takes EqualStringCString, NotEqualStringCString and
// so on, through GreaterEqualStringCString.
#define RELATION_SET(L, R)                                                                       \
    RelationSet<strkind::L, strkind::R> {                                                        \
        &Equal##L##R, &NotEqual##L##R, &Less##L##R, &LessEqual##L##R, &Greater##L##R,            \
            &GreaterEqual##L##R                                                                  \
    }
// Swapping the operands negates the order, while an unordered pair stays unordered.
int Reverse(int order) { return order == 2 ? 2 : -order; }
}  // namespace

// "B" is less than "a" because 0x42 is below 0x61, so no case folding takes place. "\xE9" is above
// "z" because 233 counts as unsigned. A proper prefix is less than the longer text.
TEST(StringOps, TextsCompareByUnsignedBytes) {
    struct Case { const char* left; const char* right; int order; } cases[] = {
        {"B", "a", -1}, {"a", "b", -1},        {"ab", "abc", -1}, {"", "a", -1},
        {"abc", "abc", 0}, {"", "", 0},        {"\xE9", "z", 1},  {"abd", "abc", 1},
    };
    const auto ss = RELATION_SET(String, String);
    const auto sc = RELATION_SET(String, CString);
    const auto cs = RELATION_SET(CString, String);
    const auto cc = RELATION_SET(CString, CString);
    for (const Case& c : cases) {
        const DynString left(c.left), right(c.right);
        const std::string what = std::string(c.left) + " vs " + c.right;
        for (int swap = 0; swap < 2; ++swap) {
            const DynString& l = swap ? right : left;
            const DynString& r = swap ? left : right;
            const int order = swap ? Reverse(c.order) : c.order;
            ss.Check(l, r, order, what);
            // A raw data pointer stands in for the C string operand.
            sc.Check(l, r.data, order, what);
            cs.Check(l.data, r, order, what);
            cc.Check(l.data, r.data, order, what);
        }
        // Only the sign of the raw comparison is checked, not its magnitude.
        const int raw = CompareStringCString(left, c.right);
        EXPECT_EQ((raw > 0) - (raw < 0), c.order) << what;
    }
    // Strings on the shared empty buffer compare as empty texts.
    ss.Check(DynString(), DynString(""), 0, "never stored vs empty");
}

// The text's leading number decides the order, as these cases read it. A text with no number reads
// as 0. Trailing junk is ignored, so "3xyz" reads as 3. "0x10" reads as 16, a leading space is
// skipped, "inf" is above any int, and "nan" is unordered.
TEST(StringOps, NumbersAgainstStringsCompareAsNumbers) {
    // Every number here is exact as an int, a float and a double.
    struct Case { int32_t number; const char* text; int order; } cases[] = {
        {5, "10", -1},  {5, "5.0", 0},   {0, "abc", 0}, {3, "3xyz", 0}, {16, "0x10", 0},
        {-2, " -3", 1}, {7, "inf", -1},  {1, "nan", 2}, {0, "", 0},     {-1, "-1e0", 0},
    };
    for (const Case& c : cases) {
        const DynString s(c.text);
        const float f = static_cast<float>(c.number);
        const double d = c.number;
        const std::string what = std::to_string(c.number) + " vs " + c.text;
#define CHECK_BOTH_WAYS(N, T, n, t)                     \
    RELATION_SET(N, T).Check(n, t, c.order, what);      \
    RELATION_SET(T, N).Check(t, n, Reverse(c.order), what)
        CHECK_BOTH_WAYS(Int, String, c.number, s);
        CHECK_BOTH_WAYS(Float, String, f, s);
        CHECK_BOTH_WAYS(Double, String, d, s);
        CHECK_BOTH_WAYS(Int, CString, c.number, c.text);
        CHECK_BOTH_WAYS(Float, CString, f, c.text);
        CHECK_BOTH_WAYS(Double, CString, d, c.text);
#undef CHECK_BOTH_WAYS
        // The text is on the left here, so the expected sign is the reverse. An unordered pair
        // gives 0 rather than a separate value.
        EXPECT_EQ(CompareStringNumber(s, d), c.order == 2 ? 0 : -c.order) << what;
    }
    // A float takes part widened: the float nearest 0.1 is above 0.1.
    EXPECT_EQ(GreaterFloatCString(0.1f, "0.1"), 1.0);
    // Read as a double, "0.1" gives the same value as the literal 0.1, so the two are equal. Only
    // the widened float differs.
    EXPECT_EQ(EqualDoubleCString(0.1, "0.1"), 1.0);
    EXPECT_EQ(CompareStringNumber(DynString("1"), std::numeric_limits<double>::quiet_NaN()), 0);
}
