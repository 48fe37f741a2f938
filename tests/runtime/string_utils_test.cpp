/*
 * Tests for text helpers. The helpers are ASCII case conversion, bounded byte reads and writes,
 * trimming trailing control bytes, hex text of bytes, slash conversion, file removal and
 * character-set scans. A default DynString points at the shared gEmptyStringData buffer. The
 * in-place helpers must leave it untouched, which the tests confirm by comparing the pointer
 * afterwards.
 */
#include "runtime/string_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {
std::string Text(const DynString& s) { return std::string(s.CStr(), s.length); }
}  // namespace

TEST(StringUtils, CaseConversionTouchesAsciiLettersOnly) {
    const DynString s("Hello World! \xC9\xE9 [@`{");
    // Bytes above 127, and the characters next to the letter ranges ('[', '@', '`', '{'), stay
    // unchanged.
    EXPECT_EQ(Text(StringToLower(s)), "hello world! \xC9\xE9 [@`{");
    EXPECT_EQ(Text(StringToUpper(s)), "HELLO WORLD! \xC9\xE9 [@`{");
    // Conversion returns a new string and leaves the source as it was.
    EXPECT_EQ(Text(s), "Hello World! \xC9\xE9 [@`{");
    EXPECT_EQ(StringToLower(DynString()).capacity, 512u);  // a copy, as every copy
}

TEST(StringUtils, ByteAccess) {
    const DynString abc("abc\xFF"), empty;
    struct Case { const DynString* s; int32_t index, byte; } cases[] = {
        {&abc, 1, 98}, {&abc, 3, 255}, {&abc, 4, 0}, {&abc, 5, 0}, {&abc, -1, 0}, {&empty, 0, 0}, {&empty, 7, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.s->CharAt(c.index), c.byte) << c.index;

    DynString s("abc");
    // Index 3 is the terminator's position, so the write there is refused along with the write at
    // -1.
    s.SetCharAt(0, 'X').SetCharAt(3, 'Y').SetCharAt(-1, 'Z');  // only the first lies inside
    EXPECT_EQ(Text(s), "Xbc");
    DynString never;
    never.SetCharAt(0, 'Q');
    // Writing to a never-stored string must not write into, or replace, the shared empty buffer.
    EXPECT_EQ(never.data, gEmptyStringData);
}

TEST(StringUtils, TrimTrailingControl) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"line\r\n", "line"}, {"line ", "line "}, {"\t\t\t", ""}, {"a\tb\x1F", "a\tb"}, {"", ""}};
    for (const Case& c : cases) {
        DynString s(c.in);
        s.TrimTrailingControl();
        EXPECT_EQ(Text(s), c.out);
        // The terminator moves to the new length.
        EXPECT_EQ(s.data[s.length], '\0');
    }
    DynString never;
    never.TrimTrailingControl();
    EXPECT_EQ(never.data, gEmptyStringData);
}

TEST(StringUtils, HexTextOfBytes) {
    const uint8_t bytes[] = {0x00, 0x7F, 0xAB};
    DynString s;
    // Each byte becomes two uppercase hex digits, so 3 bytes give 6 characters.
    s.ConstructHex(bytes, 3);
    EXPECT_EQ(Text(s), "007FAB");
    EXPECT_EQ(s.length, 6u);
    s.Destroy();
    // A count of zero or below gives an empty text that still has a 512-byte block.
    for (int32_t count : {0, -4}) {
        s.ConstructHex(bytes, count);
        EXPECT_EQ(Text(s), "");
        EXPECT_EQ(s.capacity, 512u);
        s.Destroy();
    }
    s.ConstructEmpty();
}

TEST(StringUtils, BackslashesBecomeSlashes) {
    DynString s("a\\b\\c\\d.txt");
    s.BackslashesToSlashes();
    EXPECT_EQ(Text(s), "a/b/c/d.txt");
    DynString never;
    never.BackslashesToSlashes();
    EXPECT_EQ(never.data, gEmptyStringData);
}

TEST(StringUtils, RemoveFile) {
    const std::string path = testing::TempDir() + "string_utils_remove.tmp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const DynString name(path.c_str());
    // Removal returns 0 on success and -1 when the file no longer exists. An empty name also gives
    // -1.
    EXPECT_EQ(name.RemoveFile(), 0);
    EXPECT_EQ(name.RemoveFile(), -1);
    EXPECT_EQ(DynString().RemoveFile(), -1);
}

TEST(StringUtils, CharacterSetScans) {
    // An empty set matches nothing, so FindFirstNotOf returns the first byte. An empty text gives
    // null for both scans. The byte 0xE9 is not taken as part of any multi-byte character.
    struct Case { const char* s; const char* set; int first, firstNot; } cases[] = {
        // -1 stands for null.
        {"abc", "xbz", 1, 0},  {"abc", "xyz", -1, 0}, {"", "abc", -1, -1}, {"abc", "", -1, 0},
        {"aabc", "ab", 0, 3},  {"abab", "ab", 0, -1}, {"\xE9x", "x", 1, 0},
    };
    for (const Case& c : cases) {
        const char* first = FindFirstOf(c.s, c.set);
        const char* firstNot = FindFirstNotOf(c.s, c.set);
        EXPECT_EQ(first, c.first < 0 ? nullptr : c.s + c.first) << c.s << " / " << c.set;
        EXPECT_EQ(firstNot, c.firstNot < 0 ? nullptr : c.s + c.firstNot) << c.s << " / " << c.set;
    }
}
