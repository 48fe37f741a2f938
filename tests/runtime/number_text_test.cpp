/*
 * Tests for how numbers become text. The rules are ten significant digits as in printf's %.10g,
 * with no zero before the point. The exponent form keeps all ten mantissa digits, and negative
 * zero prints as "0". Number-built strings have a 512-byte block. FormatNumber produces a raw text
 * that FinishNumberText completes. The fixed format truncates its width and decimals and never
 * writes more than 511 characters. A table test, a 100000-value comparison against printf and
 * boundary cases for the fixed format cover these paths.
 */
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {
// Builds from length rather than stopping at the first NUL, so each comparison checks the stored
// length as well as the bytes.
std::string Text(const DynString& s) { return std::string(s.CStr(), s.length); }

// The number text derived independently: printf's "%.10g" already drops
// trailing zeros and the point in the plain form; only the exponent form
// keeps its mantissa whole, as "%#.10g" writes it. Then the zero before the
// point goes.
std::string ReferenceText(double value) {
    char plain[64], alternate[64];
    // Maps -0.0 to 0.0 so the plain form reads "0", not "-0". The alternate form needs no such
    // mapping, because it is only used when the plain form has an exponent, and zero never does.
    std::snprintf(plain, sizeof plain, "%.10g", value == 0.0 ? 0.0 : value);
    std::snprintf(alternate, sizeof alternate, "%#.10g", value);
    // For example, 0.00001 prints plain as "1e-05", so the alternate "1.000000000e-05" is chosen
    // instead.
    std::string text = std::strchr(plain, 'e') != nullptr ? alternate : plain;
    const size_t digits = text[0] == '-' ? 1 : 0;
    // For "-0.5", digits is 1 and "0." is found at offset 1, so the zero is erased, giving "-.5".
    if (text.compare(digits, 2, "0.") == 0) text.erase(digits, 1);
    return text;
}
}  // namespace

// The switch between forms is at the edges of %g. 9999999999 still fits in ten digits, while
// 12345678901 moves to the exponent form. 0.0001 stays plain, and 0.00001 does not.
TEST(NumberText, FollowsTheTable) {
    struct Case { double value; const char* text; } cases[] = {
        {0.5, ".5"},
        {-0.5, "-.5"},
        {1, "1"},
        {-1, "-1"},
        {0, "0"},
        {-0.0, "0"},
        {-2.5, "-2.5"},
        {1.0 / 3, ".3333333333"},
        {2.0 / 3, ".6666666667"},
        {0.125, ".125"},
        {100, "100"},
        {123.456, "123.456"},
        {65536, "65536"},
        {1234567890, "1234567890"},
        {9999999999, "9999999999"},
        {12345678901, "1.234567890e+10"},
        {1e20, "1.000000000e+20"},
        {0.0001, ".0001"},
        {0.00001, "1.000000000e-05"},
        {3.14159265358979, "3.141592654"},
        {-1e-300, "-1.000000000e-300"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        const DynString s(c.value);
        EXPECT_EQ(Text(s), c.text) << c.value;
        // The block size is 512 whatever the text's length.
        EXPECT_EQ(s.capacity, 512u);
        // A longer existing text must be fully replaced, with its length cut to the number's.
        DynString assigned("something longer than any number text, to be overwritten");
        assigned.AssignDouble(c.value);
        EXPECT_EQ(Text(assigned), c.text);
    }
}

TEST(NumberText, MatchesPrintfForManyRandomDoubles) {
    // A fixed seed makes every run draw the same 100000 values, so a failure reproduces.
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_int_distribution<int64_t> mantissa(-99999999999, 99999999999);
    char buffer[64];
    for (int i = 0; i < 100000; ++i) {
        double value;
        switch (i % 3) {
            case 0: {  // any finite bit pattern
                const uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
                // Infinities and NaNs from the raw bits are skipped, so fewer than 100000 values
                // get checked.
                if (!std::isfinite(value)) continue;
                break;
            }
            case 1:  // decimal-looking values, where rounding and trimming meet
                value = static_cast<double>(mantissa(random)) * std::pow(10.0, exponent(random));
                break;
            default:  // whole numbers around the switch to the exponent form
                // Integer division by 1 to 1000 before conversion gives whole numbers of up to
                // eleven digits. This concentrates values around the ten-digit switch.
                value = static_cast<double>(mantissa(random) / (1 + i % 1000));
                break;
        }
        const std::string expected = ReferenceText(value);
        const DynString s(value);
        ASSERT_EQ(Text(s), expected) << value;
        // The raw text must leave room for the terminator in a kNumberTextSize buffer.
        ASSERT_LT(std::strlen(FormatNumber(value, 10, buffer)), size_t{kNumberTextSize});
    }
}

TEST(NumberText, FloatsWidenAndIntsAreDecimal) {
    // The float is widened to double first, so its exact binary value shows in the tenth digit.
    EXPECT_EQ(Text(DynString(0.1f)), ".1000000015");
    EXPECT_EQ(Text(DynString(0.5f)), ".5");
    struct Case { int32_t value; const char* text; } cases[] = {
        {-42, "-42"}, {0, "0"}, {std::numeric_limits<int32_t>::min(), "-2147483648"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Text(DynString(c.value)), c.text);
        DynString s;
        EXPECT_EQ(Text(s.AssignInt(c.value)), c.text);
    }

    // A 700-character text has a 1024-byte block. Assigning a number keeps that larger block
    // rather than shrinking it.
    DynString s(std::string(700, 'w').c_str());
    s.AssignDouble(3);
    EXPECT_EQ(Text(s), "3");
    EXPECT_EQ(s.capacity, 1024u);
    s.AssignFloat(2.5f);
    EXPECT_EQ(Text(s), "2.5");
    // An exact-size block too small for a number grows.
    s.AssignCStringExact("x");
    s.AssignDouble(1e20);
    EXPECT_EQ(Text(s), "1.000000000e+20");
    EXPECT_EQ(s.capacity, 512u);
}

// Zero comes out of FormatNumber as ".0", and finishing turns it into "0". A trailing point, as in
// "12.", is also dropped.
TEST(NumberText, FormatNumberLeavesOnlyTheFinishingStep) {
    char buffer[kNumberTextSize];
    EXPECT_STREQ(FormatNumber(0.0, 10, buffer), ".0");
    FinishNumberText(buffer);
    EXPECT_STREQ(buffer, "0");
    char dotted[] = "12.";
    FinishNumberText(dotted);
    EXPECT_STREQ(dotted, "12");
}

TEST(NumberText, LengthOfTheText) {
    // 1e20 prints as "1.000000000e+20", which is 15 characters.
    struct Case { double value, length; } cases[] = {{0.5, 2}, {-0.5, 3}, {1e20, 15}, {100, 3}, {0, 1}};
    for (const Case& c : cases) EXPECT_EQ(NumberTextLength(c.value), c.length) << c.value;
}

// Width and decimals are truncated toward zero, so 1.9 and 0.9 become 1 and 0, and NaN counts as
// 0. A negative width left-justifies, as printf's '-' flag does, and negative decimals mean none.
// -1.005 gives "-1.00" because its nearest double lies just above -1.005, so it rounds toward
// -1.00.
TEST(NumberText, FixedFormatIsPrintfsWithTruncatedWidthAndDecimals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double width, decimals, value; const char* text; } cases[] = {
        {2, 0, 5, " 5"},
        {2, 0, 12.7, "13"},
        {6, 2, 3.14159, "  3.14"},
        {1.9, 0.9, 7.5, "8"},
        {1, 0, 2.5, "2"},  // ties to even on the exact binary value
        {-5, 1, 2.25, "2.2  "},
        {2, -3, 3.75, " 4"},  // no negative decimals: none at all
        {nan, nan, 9, "9"},
        {0, 2, -1.005, "-1.00"},
    };
    for (const Case& c : cases) {
        const DynString s = FormatNumberFixed(c.width, c.decimals, c.value);
        EXPECT_EQ(Text(s), c.text) << c.width << " " << c.decimals << " " << c.value;
        EXPECT_EQ(s.capacity, 512u);
    }
}

// Widths and precisions of any size must stop at 511 characters. For a right-justified width of
// 4e9, those are all spaces. For a left-justified one, they match any width of 511 or more, such
// as 4096. A precision of 1e9 likewise matches a precision of 1100 in its first 511 characters.
TEST(NumberText, FixedFormatNeverOutgrowsItsBlock) {
    // Full output computed with room to spare, then the 511 characters kept.
    auto prefix = [](const char* format, double value) {
        // 8192 bytes holds every full reference output here, such as "%.300f" of -1e300, which is
        // about 600 characters.
        static char full[8192];
        std::snprintf(full, sizeof full, format, value);
        return std::string(full).substr(0, 511);
    };
    struct Case { double width, decimals, value; std::string text; } cases[] = {
        {600, 0, 1, prefix("%600.0f", 1)},
        {-600, 0, 1, prefix("%-600.0f", 1)},
        {4e9, 2, 1, std::string(511, ' ')},
        {-4e9, 2, 1, prefix("%-4096.2f", 1)},
        {0, 1e9, 1.0 / 3, prefix("%.1100f", 1.0 / 3)},
        {0, 520, 0.1, prefix("%.520f", 0.1)},
        {0, 0, 1e300, prefix("%.0f", 1e300)},
        {0, 300, -1e300, prefix("%.300f", -1e300)},
    };
    for (const Case& c : cases) {
        const DynString s = FormatNumberFixed(c.width, c.decimals, c.value);
        EXPECT_EQ(s.capacity, 512u);
        EXPECT_EQ(s.length, c.text.size());
        EXPECT_EQ(Text(s), c.text) << c.width << " " << c.decimals;
    }
}
