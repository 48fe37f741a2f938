/*
 * Tests for character codes, substring extraction, searching, replacing and splitting on
 * DynString. Positions are zero-based and passed as doubles that get truncated. The tests check
 * that out-of-range positions and counts give empty or clamped results rather than failing.
 * ReplaceAll changes its text argument in place and also returns the result. SplitToArray refills
 * an array that is reused across calls. The tests also check that the source text can be an
 * element of the same array being filled.
 */
#include "runtime/substrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Substrings, CharacterCodes) {
    const struct {
        double code;
        const char* text;
    } cases[] = {{65.9, "A"}, {321, "A"}, {-5, ""}, {0, ""}, {256, ""}, {233, "\xE9"}, {1e10, "\xFF"}};
    for (const auto& c : cases) EXPECT_STREQ(StringFromCharCode(c.code).CStr(), c.text) << c.code;

    // The first byte is read unsigned, so 0xE9 is 233. An empty string gives 0.
    EXPECT_EQ(FirstCharCode(DynString("\xE9t\xE9")), 233.0);
    EXPECT_EQ(FirstCharCode(DynString("A")), 65.0);
    EXPECT_EQ(FirstCharCode(DynString()), 0.0);
}

// The start and count are truncated: 1.9 and 2.9 become 1 and 2, giving "el". The count is cut to
// what remains, so 3 and 10 give "lo". A start at or past the length, a negative start or a
// negative count gives an empty text. Counts of 1e300 are clamped without overflowing.
TEST(Substrings, Mid) {
    const struct {
        double start, count;
        const char* expected;
    } cases[] = {
        {1, 3, "ell"},  {3, 10, "lo"}, {5, 1, ""},     {0, 0, ""},      {-1, 3, ""},
        {1.9, 2.9, "el"}, {0, 5, "Hello"}, {4, 1, "o"}, {6, 1, ""},     {0, -2, ""},
        {0, 1e300, "Hello"}, {2, -1e300, ""},
    };
    const DynString hello("Hello");
    for (const auto& c : cases) {
        const DynString mid = MidString(hello, c.start, c.count);
        EXPECT_STREQ(mid.CStr(), c.expected) << c.start << ", " << c.count;
        EXPECT_EQ(mid.Length(), static_cast<int32_t>(std::string(c.expected).size()));
    }
    EXPECT_STREQ(MidString(DynString(), 0, 3).CStr(), "");
}

// The result is the zero-based index of the first match, or -1 when there is none. An empty needle
// matches at 0, even in an empty haystack.
TEST(Substrings, Find) {
    const struct {
        const char* haystack;
        const char* needle;
        double expected;
    } cases[] = {{"banana", "ana", 1}, {"banana", "x", -1}, {"banana", "", 0},
                 {"", "", 0},          {"", "a", -1},       {"banana", "nan", 2}};
    for (const auto& c : cases) {
        const DynString h(c.haystack), n(c.needle);
        // Each pairing of C string and DynString operands must give the same index.
        EXPECT_EQ(FindSubstring(c.haystack, c.needle), c.expected) << c.haystack << "/" << c.needle;
        EXPECT_EQ(FindSubstring(h, c.needle), c.expected);
        EXPECT_EQ(FindSubstring(c.haystack, n), c.expected);
        EXPECT_EQ(FindSubstring(h, n), c.expected);
    }
    EXPECT_EQ(FindSubstring(DynString(), DynString()), 0.0);  // the shared empty buffer
}

TEST(Substrings, Replace) {
    const struct {
        const char *text, *find, *replacement, *expected;
    } cases[] = {
        {"banana", "an", "AN", "bANANa"},  // same length, in place
        {"aaaa", "aa", "a", "a"},          // the next search starts at the replacement
        {"abc", "abc", "", ""},
        {"abcabc", "b", "XY", "aXYcaXYc"},
        {"banana", "", "x", "banana"},
        {"banana", "q", "xyz", "banana"},
        {"aaa", "a", "aa", "aaaaaa"},      // a one-character find resumes after the replacement
        {"xabab", "ab", "", "x"},
    };
    for (const auto& c : cases) {
        DynString text(c.text);
        const DynString result = ReplaceAll(text, DynString(c.find), DynString(c.replacement));
        EXPECT_STREQ(result.CStr(), c.expected) << c.text << " " << c.find << "->" << c.replacement;
        EXPECT_STREQ(text.CStr(), c.expected);
    }
    DynString self("abab");  // find taken from the text itself
    // Here the text and the find are the same string. The whole "abab" is matched once and becomes
    // "x".
    EXPECT_STREQ(ReplaceAll(self, self, DynString("x")).CStr(), "x");
}

// Any character of the delimiter set separates parts. Runs of delimiters, as well as leading and
// trailing ones, produce no empty parts. Empty delimiters give the whole text as one part, unless
// the text is empty. The returned count matches the array's size0, even when a case yields fewer
// parts than the one before.
TEST(Substrings, Split) {
    const struct {
        const char *text, *delimiters;
        std::vector<std::string> parts;
    } cases[] = {
        {"a,b", ",", {"a", "b"}},
        {",,a,,b", ",", {"a", "b"}},
        {"", ",", {}},
        {"a b;c", " ;", {"a", "b", "c"}},
        {"a,b,,", ",", {"a", "b"}},
        {",,,", ",", {}},
        {"whole text", "", {"whole text"}},
        {"", "", {}},
    };
    DynArray<DynString> array;
    for (const auto& c : cases) {
        const double n = SplitToArray(DynString(c.text), array, DynString(c.delimiters));
        ASSERT_EQ(n, static_cast<double>(c.parts.size())) << '"' << c.text << '"';
        EXPECT_EQ(array.shape.size0, static_cast<int32_t>(c.parts.size()));
        for (size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(array.ElementAt(static_cast<int32_t>(i))->CStr(), c.parts[i]) << c.text;
        }
    }
    // Splitting an element of the array being filled.
    SplitToArray(DynString("x-y-z"), array, DynString("-"));
    // Element 1 is "y". Splitting it into the array it lives in leaves the single part "y" at
    // index 0.
    EXPECT_EQ(SplitToArray(*array.ElementAt(1), array, DynString("-")), 1.0);
    EXPECT_STREQ(array.ElementAt(0)->CStr(), "y");
}

}  // namespace
