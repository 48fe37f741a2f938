/*
 * Tests the PC emulation of the handheld. It covers mapping physical areas through the handle from
 * OpenPhysicalMemory, the display and blitter register blocks, vertical sync in virtual time,
 * refusals of memory outside the upper memory, and RunBlit's raster operations. Each EmulatorTest
 * first switches the engine to the virtual clock and opens the handle. A refusal is printed on
 * stderr and kept until TakeMachineRefusals takes it. A child run of a planted test shows that a
 * refusal left at a test's end fails that test and is reported back to the parent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/pc/blitter.h"
#include "platform/pc/emulator.h"
#include "support/child_process.h"
#include "support/engine_state.h"
#include "support/machine_refusals.h"

namespace {

using namespace platform;
using platform::pc::Machine;

class EmulatorTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The virtual clock is what makes the vertical sync bit turn at each read, so tests do not
        // wait on real time.
        UseVirtualClock();
        handle_ = OpenPhysicalMemory();
        ASSERT_GE(handle_, 0);
    }
    int handle_ = -1;
};

TEST_F(EmulatorTest, MappingsShareOneArea) {
    struct Case {
        uint32_t physical, size;
        bool mapped;
    } cases[] = {
        {kUpperMemoryPhys, kUpperMemorySize, true},
        {kFirstFrameBufferPhys, kFrameBytes, true},
        {kUpperMemoryPhys + kUpperMemorySize - 4, 4, true},
        {kUpperMemoryPhys + kUpperMemorySize - 4, 8, false},
        {kUpperMemoryPhys - 4, 8, false},
        {kDisplayRegsPhys, kDisplayRegsSize, true},
        {kDisplayRegsPhys, kDisplayRegsSize + 2, false},
        {kBlitterRegsPhys, kBlitterRegsSize, true},
        {0x1000, 0x1000, false},
        {kUpperMemoryPhys, 0, false},
    };
    for (const Case& c : cases) {
        // A mapping succeeds only when its whole range lies inside one known area. Ranges that
        // cross the end or start of the upper memory, over-long register ranges, a size of 0, and
        // an address outside every area are all refused.
        EXPECT_EQ(MapPhysical(handle_, c.physical, c.size) != nullptr, c.mapped) << std::hex << c.physical;
    }
    auto* area = static_cast<uint8_t*>(MapPhysical(handle_, kUpperMemoryPhys, kUpperMemorySize));
    // The frame buffers lie inside the upper memory mapping, so mapping the second one gives the
    // same pointer as the upper memory area plus its offset.
    EXPECT_EQ(MapPhysical(handle_, kSecondFrameBufferPhys, kFrameBytes), area + (kSecondFrameBufferPhys - kUpperMemoryPhys));
    EXPECT_EQ(MapPhysical(-1, kUpperMemoryPhys, 4), nullptr) << "only our handle maps";
}

TEST_F(EmulatorTest, RegistersKeepWhatWasWritten) {
    void* display = MapPhysical(handle_, kDisplayRegsPhys, kDisplayRegsSize);
    void* blitterBlock = MapPhysical(handle_, kBlitterRegsPhys, kBlitterRegsSize);
    WriteDisplayReg(display, display::kShownLow, 0xBEEF);
    WriteBlitterReg(blitterBlock, blitter::kForeground, 0xCAFEF00D);
    EXPECT_EQ(ReadDisplayReg(display, display::kShownLow), 0xBEEF);
    EXPECT_EQ(ReadBlitterReg(blitterBlock, blitter::kForeground), 0xCAFEF00Du);
    WriteBlitterReg(blitterBlock, blitter::kStart, blitter::kGo);
    // Starting a blit does not leave the busy bit set, so code that polls it does not wait.
    EXPECT_EQ(ReadBlitterReg(blitterBlock, blitter::kStart) & blitter::kBusyBit, 0u) << "never busy after a start";

    // Accesses through anything else are refused and counted.
    int notABlock = 0;
    WriteDisplayReg(&notABlock, 0, 1);
    // Reading a blitter register through the display block is also refused and gives 0.
    EXPECT_EQ(ReadBlitterReg(display, blitter::kForeground), 0u);
    WriteDisplayReg(display, display::kShownLow + 1, 1);  // odd offset
    // The three refused accesses above are counted as bus errors.
    EXPECT_EQ(Machine().BusErrorCount(), 3u);
    EXPECT_EQ(notABlock, 0);
}

// In virtual time the status bit turns at every read: a flip's waits end at once.
TEST_F(EmulatorTest, VerticalSyncIsAnEdge) {
    void* display = MapPhysical(handle_, kDisplayRegsPhys, kDisplayRegsSize);
    const double before = WallClockMs();
    uint16_t reads[4];
    for (uint16_t& r : reads) r = ReadDisplayReg(display, display::kStatus) & display::kVsyncBit;
    EXPECT_EQ(reads[0], 0x10);
    EXPECT_EQ(reads[1], 0);
    EXPECT_EQ(reads[2], 0x10);
    EXPECT_EQ(reads[3], 0);
    // The four reads must together take under a millisecond of wall time, showing that nothing
    // waited.
    EXPECT_LT(WallClockMs() - before, 1.0);
}

// A blit whose destination is the kernel's memory, below the upper memory.
void BlitIntoTheKernel(void* blitterBlock) {
    WriteBlitterReg(blitterBlock, blitter::kDstAddress, 0x1000000);
    WriteBlitterReg(blitterBlock, blitter::kDstStride, 640);
    // The width goes in the low 16 bits and the height in the high bits: 4 | 1 << 16 is the 4x1
    // named in the refusal text.
    WriteBlitterReg(blitterBlock, blitter::kSize, 4 | 1 << 16);
    WriteBlitterReg(blitterBlock, blitter::kCommand, blitter::kCommandFill);
    WriteBlitterReg(blitterBlock, blitter::kStart, blitter::kGo);
}

// What the handheld would do on memory that is not the upper memory is
// refused, said on stderr with the operation, and kept across a reset
// until taken.
TEST_F(EmulatorTest, RefusalsAreNamedAndKeptUntilTaken) {
    void* display = MapPhysical(handle_, kDisplayRegsPhys, kDisplayRegsSize);
    void* blitterBlock = MapPhysical(handle_, kBlitterRegsPhys, kBlitterRegsSize);
    testing::internal::CaptureStderr();
    BlitIntoTheKernel(blitterBlock);
    WriteDisplayReg(display, display::kShownLow, 0x0000);
    // The shown address is written in two halves. High 0x0100 with low 0x0000 gives 0x01000000,
    // outside the upper memory, so it is refused.
    WriteDisplayReg(display, display::kShownHigh, 0x0100);
    WriteDisplayReg(display, display::kShownHigh, kFirstFrameBufferPhys >> 16);  // inside: fine
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::vector<std::string> expected = {
        "blit fill of 4x1 to 0x01000000 (stride 640): the destination leaves the upper memory",
        "frame 1 shown at 0x01000000: its buffer leaves the upper memory"};
    EXPECT_EQ(printed, std::string(pc::kRefusalPrefix) + expected[0] + "\n" + pc::kRefusalPrefix + expected[1] + "\n");
    // Reset does not discard refusals. The first Take returns both, and the second returns none.
    Machine().Reset();
    EXPECT_EQ(TakeMachineRefusals(), expected);
    EXPECT_EQ(TakeMachineRefusals(), std::vector<std::string>{});
}

// Planted for the test below, which runs it in a child: it leaves a refusal.
TEST_F(EmulatorTest, DISABLED_PlantedRefusal) {
    BlitIntoTheKernel(MapPhysical(handle_, kBlitterRegsPhys, kBlitterRegsSize));
}

// A refusal left at a test's end fails that test; one that a child printed
// comes back to the test that ran the child, which takes it here.
TEST(MachineRefusals, FailTheTestThatLeavesThemInItsProcessOrItsChild) {
    // The test reruns its own executable, so the child has the planted test in it.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const ChildResult child = RunChild(
        self, {"--gtest_filter=EmulatorTest.DISABLED_PlantedRefusal", "--gtest_also_run_disabled_tests"}, {});
    // The child must exit with status 1 because the refusal it leaves fails its test.
    EXPECT_EQ(child.status, 1) << child.output;
    EXPECT_THAT(child.output, testing::HasSubstr("the emulated machine refused blit fill of 4x1 to 0x01000000"));
    EXPECT_THAT(child.output, testing::HasSubstr("[  FAILED  ] EmulatorTest.DISABLED_PlantedRefusal"));
    // The child's refusal reaches this process with the child's program name added. Taking it here
    // keeps this test from failing on it.
    EXPECT_EQ(TakeMachineRefusals(),
              std::vector<std::string>{"blit fill of 4x1 to 0x01000000 (stride 640): the destination leaves the upper "
                                       "memory (in the child " +
                                       std::filesystem::path(self).filename().string() + ")"});
}

TEST(BlitterTest, RasterOperations) {
    std::array<uint32_t, blitter::kRegisterWords> regs{};
    // Registers are addressed by byte offset, four bytes to a word, as in the block the emulator
    // maps.
    auto reg = [&](uint32_t offset) -> uint32_t& { return regs[offset / 4]; };
    std::vector<uint8_t> area(kUpperMemorySize);
    auto pixel = [&](uint32_t i) { return reinterpret_cast<uint16_t*>(area.data())[i]; };
    reg(blitter::kDstAddress) = kUpperMemoryPhys;
    reg(blitter::kDstStride) = 8;
    reg(blitter::kSize) = 2 | 2 << 16;
    reg(blitter::kForeground) = 0xABCD1234;

    // The raster operation is the command's low byte. 0x7C3 below is reported as operation 0xC3.
    reg(blitter::kCommand) = 0x7AA;
    EXPECT_EQ(pc::RunBlit(regs.data(), area.data()), "");
    EXPECT_EQ(pixel(0), 0) << "0xAA leaves the destination";

    reg(blitter::kCommand) = 0x7F0;
    // Operation 0xF0 writes the low 16 bits of the foreground, 0x1234, into every pixel of the 2x2
    // rectangle.
    EXPECT_EQ(pc::RunBlit(regs.data(), area.data()), "");
    EXPECT_EQ(pixel(0), 0x1234);
    EXPECT_EQ(pixel(1), 0x1234);
    EXPECT_EQ(pixel(2), 0) << "past the width";
    // A stride of 8 bytes is 4 pixels, so the second row starts at pixel 4.
    EXPECT_EQ(pixel(4), 0x1234) << "next row, 8 bytes on";

    reg(blitter::kCommand) = 0x7C3;
    // An unknown operation comes back as a message rather than an empty string. The message gives
    // the destination kUpperMemoryPhys as 0x02000000.
    EXPECT_EQ(pc::RunBlit(regs.data(), area.data()),
              "blit with raster operation 0xC3 of 2x2 to 0x02000000 (stride 8): a raster operation the emulation "
              "does not know");

    reg(blitter::kCommand) = 0x7F0;
    reg(blitter::kDstAddress) = kUpperMemoryPhys + kUpperMemorySize - 8;
    reg(blitter::kDstControl) = 0x30;  // odd pixel: the last row ends 2 bytes past the area
    reg(blitter::kDstStride) = 4;
    EXPECT_NE(pc::RunBlit(regs.data(), area.data()).find("leaves the upper memory"), std::string::npos);
    reg(blitter::kDstControl) = 0x20;
    // With this setting, rows of 2 pixels from 8 bytes before the end at a stride of 4 end exactly
    // at the area's end, so the last pixel gets 0x1234.
    EXPECT_EQ(pc::RunBlit(regs.data(), area.data()), "");
    EXPECT_EQ(pixel(kUpperMemorySize / 2 - 1), 0x1234);
}

}  // namespace
