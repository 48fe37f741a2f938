/*
 * Tests the upper-memory block allocator. Its table holds one int32 entry per block of the mapped
 * area: the first block of each run, allocated or reserved, holds the run's length in blocks, and
 * every other entry is 0. UpperMalloc rounds a byte size up to whole blocks and hands out the
 * first free stretch found by walking the runs from block 0. UpperFree clears a run's head entry,
 * GetUpperSize reads the length back in bytes, and UpperToPhysical maps an address linearly from
 * physical 0x2000000. Each test expects the table as the fixture leaves it, holding only the
 * reserved runs, and failures are reported as printed messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "device/upper_memory.h"
#include "platform/hardware.h"
#include "tests/device/device_fixture.h"

namespace {

class UpperMemoryTest : public EmulatedDeviceTest {
protected:
    // Address of block b. The tests here take a block as 1024 bytes, so Block(3) lies 3072 bytes
    // past the base.
    static uint8_t* Block(uint32_t b) { return gUpperBase + b * kUpperBlockSize; }
};

TEST_F(UpperMemoryTest, TableStartsWithTheReservedRuns) {
    for (uint32_t b = 0; b < kUpperBlockCount; ++b) {
        // Only the first block of each reserved run holds its length. The free runs between them
        // are therefore blocks 0-16383, 16896-17411, 17562-19971, 20122-22527 and 22560-32767.
        int32_t expected = b == 16384 ? 512 : b == 17412 ? 150 : b == 19972 ? 150 : b == 22528 ? 32 : 0;
        ASSERT_EQ(gUpperBlockTable[b], expected) << "block " << b;
    }
}

TEST_F(UpperMemoryTest, FirstFitReusesFreedRuns) {
    // One byte rounds up to a whole block at 0, and 1025 bytes round up to two blocks at 1-2,
    // whose head entry reads 2.
    void* one = UpperMalloc(1);
    void* two = UpperMalloc(1025);
    EXPECT_EQ(one, Block(0));
    EXPECT_EQ(two, Block(1));
    EXPECT_EQ(gUpperBlockTable[1], 2);
    EXPECT_EQ(UpperMalloc(1024), Block(3));
    UpperFree(two);
    EXPECT_EQ(UpperMalloc(2048), Block(1)) << "freed run taken again";
    UpperFree(one);
    // Block 0 is free again but block 1 is taken, so a two-block request first fits at 4, just
    // past the one-block allocation at 3.
    EXPECT_EQ(UpperMalloc(2048), Block(4)) << "a one-block hole is passed over";
    // two still points at block 1, which now heads the 2048-byte run handed out again, and its
    // size comes back in bytes.
    EXPECT_EQ(GetUpperSize(two), 2048);
    EXPECT_EQ(GetUpperSize(Block(2)), 0) << "inside an allocation";
}

// First fit as a walk over the whole table from block 0: the block handed
// out, or -1.
int64_t FirstFitFromBlockZero(std::vector<int32_t>& table, uint32_t size) {
    // Bytes to whole blocks, rounded up in 32-bit arithmetic: 1024 gives 1 and 1025 gives 2. A
    // size of 0 wraps to 0xFFFFFFFF and gives 4194304 blocks, more than the table holds.
    const uint32_t n = ((size - 1) >> 10) + 1;
    uint32_t b = 0;
    while (b < kUpperBlockCount) {
        if (table[b] != 0) {
            // A nonzero entry heads a run, allocated or reserved, so the walk jumps past all of it
            // and only ever stands on a run head or a free block.
            b += static_cast<uint32_t>(table[b]);
            continue;
        }
        // Any later start lies further on, so once n blocks from here pass the end, no start can
        // fit.
        if (b + n > kUpperBlockCount) break;
        uint32_t k = 1;
        while (k < n && table[b + k] == 0) ++k;
        if (k == n) {
            // Only the head gets the length, and the blocks behind it stay 0, as in the real
            // table.
            table[b] = static_cast<int32_t>(n);
            return b;
        }
        b += k;
    }
    return -1;
}

// Allocations and frees, frees of blocks inside an allocation among them,
// first a few chosen ones, then random ones: every allocation lands where a
// walk from block 0 puts it, and the table stays the same.
TEST_F(UpperMemoryTest, HandsOutWhatAWalkFromBlockZeroWould) {
    // A mirror of the real table, reserved runs included, updated by the same rules on each call.
    std::vector<int32_t> table(gUpperBlockTable, gUpperBlockTable + kUpperBlockCount);
    std::vector<uint32_t> live;  // first blocks
    auto allocate = [&](uint32_t size) {
        const int64_t expected = FirstFitFromBlockZero(table, size);
        const void* got = UpperMalloc(size);
        // Turns the returned address back into a block number so it compares with the mirror's
        // answer, with nullptr counting as -1.
        EXPECT_EQ(got == nullptr ? -1 : (static_cast<const uint8_t*>(got) - gUpperBase) / 1024, expected);
        if (expected >= 0) live.push_back(static_cast<uint32_t>(expected));
        return expected;
    };
    // A free inside an allocation leaves the real table alone, and zeroing that mirror entry
    // changes nothing because it already holds 0. Only a free of the head drops the allocation
    // from live.
    auto release = [&](size_t i, uint32_t inside) {  // inside: blocks past the allocation's first
        const uint32_t b = live[i] + inside;
        UpperFree(Block(b));
        table[b] = 0;
        if (inside == 0) live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    };
    // Failed requests print the out-of-memory text to standard output. Capturing keeps it out of
    // the log, and the text is thrown away after the loop.
    testing::internal::CaptureStdout();
    // Blocks 0-3 and 4; a free inside the first leaves both where they are.
    ASSERT_EQ(allocate(4 * 1024), 0);
    ASSERT_EQ(allocate(1024), 4);
    release(0, 2);
    EXPECT_EQ(allocate(1024), 5);
    release(1, 0);
    EXPECT_EQ(allocate(1024), 4);

    std::mt19937 random(2024);
    // Stops at the first mismatch, so a divergence does not flood the log with thousands of
    // follow-on failures.
    for (int32_t step = 0; step < 20000 && !HasFailure(); ++step) {
        const uint32_t choice = random() % 100;
        if (choice < 55 || live.empty()) {
            // About one allocation in ten asks for up to 3000 blocks, which can fail once the area
            // is fragmented, and can ask for 0 bytes, an impossible request. The rest ask for 1 to
            // 8192 bytes, which is one to eight blocks.
            allocate(choice % 10 == 0 ? random() % (3000u * 1024) : 1 + random() % (8u * 1024));
        } else {
            const size_t i = random() % live.size();
            const int32_t blocks = table[live[i]];
            // A release with choice 90-99 frees a random block past the head of a multi-block
            // allocation, which must change nothing. Any other release frees the head.
            release(i, choice >= 90 && blocks > 1 ? 1 + random() % static_cast<uint32_t>(blocks - 1) : 0);
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::equal(table.begin(), table.end(), gUpperBlockTable));
}

TEST_F(UpperMemoryTest, RunsSkipTheFrameBuffers) {
    testing::internal::CaptureStdout();
    // The largest free run is blocks 0-16383, which is 16384 blocks. The printed message has no
    // newline.
    EXPECT_EQ(UpperMalloc(16385u * 1024), nullptr) << "larger than any free run";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "UpperMalloc out of mem!");
    ASSERT_EQ(UpperMalloc(16384u * 1024), Block(0));
    // Blocks 16896-17411 (516) are too few; the run lands after the first frame buffer.
    EXPECT_EQ(UpperMalloc(517u * 1024), Block(17562));
    // The 516 blocks that the larger request passed over now fit exactly.
    EXPECT_EQ(UpperMalloc(516u * 1024), Block(16896));
}

TEST_F(UpperMemoryTest, ImpossibleRequestsFailWithTheMessage) {
    // Fill every free run below the last one, which holds blocks 22560-32767.
    for (uint32_t blocks : {16384u, 516u, 2410u, 2406u}) ASSERT_NE(UpperMalloc(blocks * 1024), nullptr);
    struct Case {
        uint32_t size;
        const char* what;
    } cases[] = {
        {0, "zero bytes wrap to an impossible request"},
        {10209u * 1024, "would run past the last block"},
        {0xFFFFFFFFu, "largest size"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(UpperMalloc(c.size), nullptr) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "UpperMalloc out of mem!") << c.what;
    }
    EXPECT_EQ(UpperMalloc(10208u * 1024), Block(22560)) << "the last run still fits exactly";
}

TEST_F(UpperMemoryTest, FreeReportsForeignAndUnalignedAddresses) {
    // 3000 bytes take three blocks at 0, so p is Block(0) and block 0's entry is 3.
    uint8_t* p = static_cast<uint8_t*>(UpperMalloc(3000));
    int32_t before = gUpperBlockTable[0];
    struct Case {
        void* address;
        std::string message;  // on standard error
        int32_t entryAfter;   // of block 0
    } cases[] = {
        {nullptr, "UpperFree of not UpperMalloced mem: (nil)\n", 3},
        {p + 1024, "", 3},  // inside, block-aligned: no effect
        {p + 2050, "delete error: " + testing::PrintToString(static_cast<void*>(p + 2050)) + "\n", 3},
        {gUpperBase + platform::kUpperMemorySize, "UpperFree of not UpperMalloced mem: ", 3},
        {p + 5, "delete error: ", 0},  // unaligned in the first block frees the allocation
    };
    ASSERT_EQ(before, 3);
    // The cases run in order on the same allocation. Only the last one, an unaligned address in
    // the head block, frees it; an unaligned address in a later block and an aligned one inside
    // leave the entry at 3.
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        UpperFree(c.address);
        std::string err = testing::internal::GetCapturedStderr();
        // Addresses print in a form the test does not fix, so only the message's start is
        // compared. The next check makes an empty expected message mean nothing was printed at
        // all.
        EXPECT_EQ(err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(err.empty(), c.message.empty());
        EXPECT_EQ(gUpperBlockTable[0], c.entryAfter);
    }
    testing::internal::CaptureStderr();
    // An address just below the base lies outside the area, so the call gives -1 and a message
    // whose start is checked with rfind at position 0.
    EXPECT_EQ(GetUpperSize(gUpperBase - 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("GetUpperSize of not UpperMalloced mem: ", 0), 0u);
}

TEST_F(UpperMemoryTest, PhysicalAddressesMatchTheMemoryMap) {
    // Each block lies 1024 bytes further from physical 0x2000000. For example, 17412 * 1024 is
    // 0x1101000, which gives 0x3101000.
    EXPECT_EQ(UpperToPhysical(gUpperBase), 0x2000000u);
    EXPECT_EQ(UpperToPhysical(Block(17412)), 0x3101000u);
    EXPECT_EQ(UpperToPhysical(Block(19972)), 0x3381000u);
    // The last byte, 32768 * 1024 - 1 past the base, is the top of the 32 MiB range.
    EXPECT_EQ(UpperToPhysical(Block(32767) + 1023), 0x3FFFFFFu);
}

TEST_F(UpperMemoryTest, ZeroedAllocationIsCleared) {
    auto* p = static_cast<uint8_t*>(UpperMalloc(100));
    // Writes past the 100 requested bytes but still inside the block, to show what the zeroing
    // leaves alone.
    std::fill_n(p, 200, 0xAB);  // the block holds 1024
    UpperFree(p);
    auto* q = static_cast<uint8_t*>(UpperMallocZeroed(100));
    // First fit hands the freed block 0 straight back.
    ASSERT_EQ(q, p);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], 0);
    EXPECT_EQ(q[100], 0xAB) << "only the requested bytes";
}

// Without the mapped area nothing is handed out and nothing crashes.
TEST_F(UpperMemoryTest, UnavailableAreaFailsCleanly) {
    auto& machine = platform::pc::Machine();
    CloseUpperMemory();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(UpperMalloc(16), nullptr);
    int dummy = 0;
    UpperFree(&dummy);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("UpperFree of not UpperMalloced mem: ", 0), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "UpperMalloc out of mem!");

    struct Case {
        bool failOpen;
        std::optional<uint32_t> failMap;
        const char* message;
    } cases[] = {
        {true, std::nullopt, "Upper memory: cannot open the physical memory device\n"},
        {false, platform::kUpperMemoryPhys, "Upper memory: cannot map 32 MiB at physical 0x02000000\n"},
    };
    // The emulated machine makes either the open of the physical memory device or the mapping at
    // the area's physical base fail. Each failure prints its own line and leaves gUpperBase null.
    for (const Case& c : cases) {
        machine.FailMemoryOpen(c.failOpen);
        machine.FailMappingAt(c.failMap);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(InitUpperMemory());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(gUpperBase, nullptr);
    }
    // Clears both injected failures and maps the area again, so the test ends with the memory
    // open. The start-up output is discarded.
    machine.FailMemoryOpen(false);
    machine.FailMappingAt(std::nullopt);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(InitUpperMemory());
    testing::internal::GetCapturedStdout();
}

}  // namespace
