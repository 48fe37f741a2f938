/*
 * Tests DynString, a growable byte string. A string that never stored text points at the shared
 * gEmptyStringData with capacity 0, and its first store gives it a heap block sized in 512-byte
 * steps. Blocks grow but never shrink, except through exact assignment. The tests also cover
 * number conversion, comparison, stores whose source lies inside the target, raw write buffers,
 * truncation, the 32-bit growth limit and moves.
 */
#include "runtime/dyn_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {
// Built from the length field, so embedded NULs stay in the result.
std::string Text(const DynString& s) { return std::string(s.CStr(), s.length); }
}  // namespace

TEST(DynString, EmptyStringsShareOneReadOnlyBufferUntilTextIsStored) {
    std::vector<DynString> many(100);
    for (const DynString& s : many) {
        EXPECT_EQ(s.data, gEmptyStringData);
        EXPECT_EQ(s.capacity, 0u);
        EXPECT_EQ(s.length, 0u);
    }
    const DynString empty;
    EXPECT_STREQ(empty.CStr(), "");
    EXPECT_EQ(empty.ToNumber(), 0.0);

    // Storing any text, even none, gives a block of its own.
    const DynString copy(empty);
    EXPECT_NE(copy.data, gEmptyStringData);
    // Even empty text needs a 512-byte block, since the terminating NUL takes a byte.
    EXPECT_EQ(copy.capacity, 512u);
    DynString reserved;
    reserved.Reserve(0);
    EXPECT_EQ(reserved.capacity, 512u);
    EXPECT_EQ(reserved.data[0], '\0');
    DynString assigned;
    assigned.AssignCString("");
    EXPECT_EQ(assigned.capacity, 512u);
}

TEST(DynString, CapacityIsTheSmallestMultipleOf512AboveTheLength) {
    struct Case { uint32_t length, capacity; } cases[] = {
        {0, 512}, {1, 512}, {511, 512}, {512, 1024}, {1000, 1024}, {1024, 1536}};
    for (const Case& c : cases) {
        const std::string text(c.length, 'x');
        DynString built(text.c_str()), assigned, appended;
        assigned.AssignCString(text.c_str());
        appended.Append(built);
        for (const DynString* s : {&built, &assigned, &appended}) {
            EXPECT_EQ(s->capacity, c.capacity) << c.length;
            EXPECT_EQ(s->length, c.length);
            EXPECT_EQ(Text(*s), text);
        }
    }
}

TEST(DynString, BlocksGrowKeepingTextAndNeverShrink) {
    // 511 bytes fill a 512 block with their NUL; appending one more byte moves the text to 1024
    // bytes.
    DynString s(std::string(511, 'a').c_str());
    s.AppendCString("b");
    EXPECT_EQ(s.capacity, 1024u);
    EXPECT_EQ(Text(s), std::string(511, 'a') + "b");

    s.AssignCString("");
    EXPECT_EQ(s.capacity, 1024u);
    EXPECT_EQ(s.length, 0u);
    EXPECT_NE(s.CStr(), s.data);  // the static empty text, not the block
    EXPECT_STREQ(s.CStr(), "");

    s.Assign(DynString("short"));
    EXPECT_EQ(s.capacity, 1024u);
    EXPECT_EQ(Text(s), "short");
}

TEST(DynString, ExactAssignmentSizesTheBlockToTheText) {
    DynString s(std::string(2000, 'z').c_str());
    // Exact assignment sizes the block to length plus NUL, 4 bytes for "abc"; the next growth
    // returns to 512 steps.
    s.AssignCStringExact("abc");
    EXPECT_EQ(s.capacity, 4u);
    EXPECT_EQ(Text(s), "abc");
    s.AppendCString("d");
    EXPECT_EQ(s.capacity, 512u);
    EXPECT_EQ(Text(s), "abcd");
}

TEST(DynString, LengthAsNumberIsUnsigned) {
    DynString s("abc");
    EXPECT_EQ(s.LengthAsNumber(), 3.0);
    // The length is read as unsigned, so bit 31 gives 2147483648 rather than a negative value.
    s.length = 0x80000000u;  // only the field is read
    EXPECT_EQ(s.LengthAsNumber(), 2147483648.0);
    s.length = 3;
}

TEST(DynString, ToNumberReadsTheLongestNumberPrefix) {
    struct Case { const char* text; double value; } cases[] = {
        {"12abc", 12.0}, {"  -3.5e2", -350.0}, {"0x10", 16.0}, {"abc", 0.0}, {"", 0.0}, {".5", 0.5}};
    for (const Case& c : cases) EXPECT_EQ(DynString(c.text).ToNumber(), c.value) << c.text;
}

TEST(DynString, EqualsComparesLengthsThenBytes) {
    // The result is a number, 1.0 or 0.0; a never-stored string and a stored empty string compare
    // equal.
    EXPECT_EQ(DynString("abc").Equals(DynString("abc")), 1.0);
    EXPECT_EQ(DynString("abc").Equals(DynString("abd")), 0.0);
    EXPECT_EQ(DynString("abc").Equals(DynString("ab")), 0.0);
    EXPECT_EQ(DynString().Equals(DynString("")), 1.0);
}

// Each source lies inside the target; run under ASan these also prove no
// freed block is read.
TEST(DynString, SourcesInsideTheTargetBehaveAsCopies) {
    const std::string base300(300, 'q');
    struct Case {
        const char* name;
        std::string start;
        void (*op)(DynString&);
        std::string expected;
    } cases[] = {
        {"self append", "abc", [](DynString& s) { s.Append(s); }, "abcabc"},
        {"self append growing", base300, [](DynString& s) { s.Append(s); }, base300 + base300},
        {"own text appended", "abc", [](DynString& s) { s.AppendCString(s.data); }, "abcabc"},
        {"own tail appended growing", base300, [](DynString& s) { s.AppendCString(s.data + 1); },
         base300 + base300.substr(1)},
        {"own CStr appended", "xy", [](DynString& s) { s.AppendCString(s.CStr()); }, "xyxy"},
        {"own tail assigned", "abcdef", [](DynString& s) { s.AssignCString(s.data + 2); }, "cdef"},
        {"own text assigned", "abcdef", [](DynString& s) { s.AssignCString(s.data); }, "abcdef"},
        {"self assigned", "abcdef", [](DynString& s) { s.Assign(s); }, "abcdef"},
    };
    for (const Case& c : cases) {
        DynString s(c.start.c_str());
        c.op(s);
        EXPECT_EQ(Text(s), c.expected) << c.name;
        // Every case must also keep the text terminated at data[length].
        EXPECT_EQ(s.data[s.length], '\0') << c.name;
    }

    DynString exact("hello");
    exact.AssignCStringExact(exact.data + 1);
    EXPECT_EQ(Text(exact), "ello");
    // Five bytes: "ello" plus its NUL.
    EXPECT_EQ(exact.capacity, 5u);
}

// The copy keeps the length of 3 but takes bytes only up to the embedded NUL, so the rest of it is
// zero.
TEST(DynString, CopiesStopAtAnEmbeddedNul) {
    DynString s("abc");
    s.data[1] = '\0';
    const DynString copy(s);
    EXPECT_EQ(copy.length, 3u);
    EXPECT_EQ(std::memcmp(copy.data, "a\0\0\0", 4), 0);
}

TEST(DynString, WriteBufferThenRecount) {
    DynString s;
    // A 256-byte request rounds up to 512 and starts as empty text, so the caller can write into
    // it and then call RecountLength.
    char* buffer = s.GetWriteBuffer(256);
    EXPECT_EQ(s.capacity, 512u);
    EXPECT_EQ(buffer[0], '\0');
    std::strcpy(buffer, "xyz");
    s.RecountLength();
    EXPECT_EQ(s.length, 3u);

    // A block without any NUL counts up to its capacity.
    std::memset(s.data, 'k', s.capacity);
    s.RecountLength();
    EXPECT_EQ(s.length, 512u);
    // Growing from such a block keeps what fits and terminates it.
    s.Reserve(600);
    EXPECT_EQ(std::strlen(s.data), 512u);
}

// TruncateAt only shortens: a cut beyond the length changes nothing, and a 0 keeps the block.
TEST(DynString, TruncateAtCutsInsideTheBlockOnly) {
    DynString s("abcdef");
    s.TruncateAt(3);
    EXPECT_EQ(Text(s), "abc");
    s.TruncateAt(0);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.capacity, 512u);

    // Neither 0 nor -1 writes into the shared buffer or gives the string a block.
    DynString empty;  // on the read-only buffer: nothing may be written
    empty.TruncateAt(0);
    empty.TruncateAt(-1);
    EXPECT_EQ(empty.data, gEmptyStringData);
    DynString t("abc");
    t.TruncateAt(4096);
    EXPECT_EQ(Text(t), "abc");
}

TEST(DynString, GrowthPast32BitsFailsAsOutOfMemory) {
    DynString s;
    // Rounding this request up to a 512 step would pass 32 bits, so it throws std::bad_alloc and
    // leaves the string on the shared buffer.
    EXPECT_THROW(s.Reserve(0xFFFFFF00u), std::bad_alloc);
    EXPECT_EQ(s.data, gEmptyStringData);
}

// Moving hands over the block pointer, and the source goes back to the shared empty buffer with
// length and capacity 0.
TEST(DynString, MoveTakesTheBlockAndLeavesTheSourceEmpty) {
    DynString source("moved");
    char* block = source.data;
    DynString target(std::move(source));
    EXPECT_EQ(target.data, block);
    EXPECT_EQ(Text(target), "moved");
    EXPECT_EQ(source.data, gEmptyStringData);
    EXPECT_EQ(source.length, 0u);

    // Assignment too: the target's old block goes back (ASan sees a leak or
    // a double free) and no text is copied, whatever the target held before.
    const char* const befores[] = {"", "an older and longer text", nullptr};
    for (const char* before : befores) {
        DynString assigned;
        if (before != nullptr) assigned.AssignCString(before);
        assigned = std::move(target);
        EXPECT_EQ(assigned.data, block) << (before != nullptr ? before : "(never stored)");
        EXPECT_EQ(Text(assigned), "moved");
        EXPECT_EQ(target.data, gEmptyStringData);
        EXPECT_EQ(target.capacity, 0u);
        EXPECT_EQ(target.length, 0u);
        target = std::move(assigned);
    }
    // Moving a string onto itself keeps its block and text.
    DynString& self = target;
    target = std::move(self);
    EXPECT_EQ(target.data, block);
    EXPECT_EQ(Text(target), "moved");
}
