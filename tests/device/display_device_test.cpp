/*
 * Tests the display device against the emulated machine. Each test starts from the fixture's fresh
 * upper memory and virtual clock and drives gDisplay. It then compares the machine's
 * register-write log, the shown frame or back-buffer pixels with tables written by hand. Writes
 * are compared as ordered lists of block, offset and value, and each blitter operation is expected
 * to end with the shared finishing no-op. Other cases cover clipping, the alpha writers, flipping,
 * the CPU clock, rotation, and blits the machine refuses, counts and hands to TakeMachineRefusals.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/display_device.h"
#include "device/image_rotation.h"
#include "device/upper_memory.h"
#include "platform/hardware.h"
#include "platform/pc/emulator.h"
#include "support/machine_refusals.h"
#include "tests/device/device_fixture.h"

namespace {

using platform::pc::Machine;
using Write = platform::pc::RegisterWrite;
// Short names keep each expected write within one table cell.
constexpr Write::Block kD = Write::Block::Display;
constexpr Write::Block kB = Write::Block::Blitter;

// This is the write sequence expected after every blitter operation, including Init's clear; Then
// appends it to each case's own writes.
const std::vector<Write> kFinishBlit = {
    {kB, 0x00, 0x60},       {kB, 0x04, 0x3101000}, {kB, 0x08, 4},          {kB, 0x0C, 0x120},
    {kB, 0x20, 0x30},       {kB, 0x24, 0xFFFFFFFF}, {kB, 0x28, 0xFFFFFFFF}, {kB, 0x2C, 0x00010020},
    {kB, 0x30, 0x7AA},      {kB, 0x34, 1},
};

// a is taken by value, so the joined list is built without changing the caller's table.
std::vector<Write> Then(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class DisplayDeviceTest : public EmulatedDeviceTest {};

TEST_F(DisplayDeviceTest, InitProgramsTheHardwareInOrder) {
    // Known values go into two display registers before Init, so that Shutdown can later be
    // checked to restore exactly these values.
    void* regs = platform::MapPhysical(gMemDeviceFd, platform::kDisplayRegsPhys, platform::kDisplayRegsSize);
    platform::WriteDisplayReg(regs, 0x0904, 0x1234);
    platform::WriteDisplayReg(regs, 0x090A, 0x5678);
    // The log is cleared so that these preset writes are not part of what Init is expected to
    // write.
    Machine().ClearRegisterLog();

    testing::internal::CaptureStdout();
    ASSERT_TRUE(gDisplay.Init(0, 320, 240, 0));
    std::string out = testing::internal::GetCapturedStdout();

    // The expected order is the display register setup, a first no-op blit, the back-buffer clear,
    // and then the finishing no-op.
    const std::vector<Write> expected = Then(
        {
            {kD, 0x090A, 0xFFFF}, {kD, 0x0904, 0x1634}, {kD, 0x0910, 0x5904},
            {kD, 0x2912, 0x1000}, {kD, 0x290E, 0x1000}, {kD, 0x2914, 0x0310}, {kD, 0x2910, 0x0310},
            // the first no-op
            {kB, 0x00, 0x60}, {kB, 0x04, 0x3101000}, {kB, 0x0C, 0x100}, {kB, 0x20, 0},
            {kB, 0x2C, 0x00010008}, {kB, 0x30, 0x3AA}, {kB, 0x34, 1},
            // the back buffer cleared
            {kB, 0x00, 0x20}, {kB, 0x04, 0x3381000}, {kB, 0x08, 640}, {kB, 0x20, 0x30}, {kB, 0x24, 0},
            {kB, 0x28, 0}, {kB, 0x2C, 0x00F00140}, {kB, 0x30, 0x3F0}, {kB, 0x34, 1},
        },
        kFinishBlit);
    EXPECT_EQ(Log(), expected);
    // After Init the first frame buffer is shown and is the front buffer, while drawing goes to
    // the second.
    EXPECT_EQ(Machine().ShownAddress(), 0x3101000u);
    EXPECT_EQ(Machine().BlitErrorCount(), 0u);

    EXPECT_EQ(out.rfind("Got blitter at: ", 0), 0u) << out;
    EXPECT_NE(out.find("BackBuffer is "), std::string::npos) << out;
    EXPECT_EQ(gBackBufferPhys, 0x3381000u);
    EXPECT_EQ(gFrontBufferPhys, 0x3101000u);
    EXPECT_EQ(UpperToPhysical(gDisplay.backBuffer), 0x3381000u);
    EXPECT_EQ(UpperToPhysical(gDisplay.frontBuffer), 0x3101000u);
    // The depth buffer sits at the start of upper memory, which means it was allocated before
    // anything else there.
    EXPECT_EQ(static_cast<void*>(gDisplay.depthBuffer), static_cast<void*>(gUpperBase)) << "first allocation";
    EXPECT_EQ(gDisplay.writer, &WritePixelCopy);
    EXPECT_EQ(std::make_pair(gDisplay.viewWidth, gDisplay.viewHeight), std::make_pair(320, 240));

    // Shutdown gives back what Init changed.
    testing::internal::CaptureStdout();
    // Shutdown restores 0x0904 and 0x090A to the preset values. It leaves 0x0910 at 0x4904, the
    // same value SetCpuClock(200) writes in CpuClockAndSize. It also releases the upper memory, so
    // its base and the depth buffer become null.
    gDisplay.Shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cleaning up...");
    EXPECT_EQ(Machine().PeekDisplayReg(0x0904), 0x1234);
    EXPECT_EQ(Machine().PeekDisplayReg(0x090A), 0x5678);
    EXPECT_EQ(Machine().PeekDisplayReg(0x0910), 0x4904);
    EXPECT_EQ(gUpperBase, nullptr);
    EXPECT_EQ(gDisplay.depthBuffer, nullptr);
}

TEST_F(DisplayDeviceTest, InitClearsTheBackBuffer) {
    uint8_t* second = Machine().Host(platform::kSecondFrameBufferPhys, platform::kFrameBytes);
    // The second buffer is filled with 0x5A bytes, so a clear that was skipped would leave 0x5A5A
    // pixels.
    std::fill_n(second, platform::kFrameBytes, 0x5A);
    InitDisplay();
    for (uint32_t i = 0; i < 320 * 240; ++i) ASSERT_EQ(gDisplay.backBuffer[i], 0) << i;
}

// A mapping that fails is a clear message and a failed start.
TEST_F(DisplayDeviceTest, FailedMappingsFailTheStart) {
    // Each case fails one step: either the mapping at one physical address, or opening the memory
    // device. The expected message must appear somewhere in the captured output.
    struct Case {
        bool failOpen;
        std::optional<uint32_t> failMap;
        std::string message;
    } cases[] = {
        {false, platform::kDisplayRegsPhys, "Display: cannot map the display registers at physical 0xC0000000\n"},
        {false, platform::kBlitterRegsPhys, "Display: cannot map the blitter registers at physical 0xE0020000\n"},
        {false, platform::kFirstFrameBufferPhys, "Display: cannot map the first frame buffer at physical 0x03101000\n"},
        {true, std::nullopt, "Upper memory: cannot open the physical memory device\nDisplay: no upper memory, cannot start\n"},
    };
    for (const Case& c : cases) {
        // The upper memory the fixture mapped is closed first, so Init has to open and map it
        // again and reaches the failing step.
        CloseUpperMemory();
        Machine().FailMemoryOpen(c.failOpen);
        Machine().FailMappingAt(c.failMap);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(gDisplay.Init(0, 320, 240, 0));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // Both faults are cleared and a final Init must succeed, which shows the failed starts left
    // the machine usable.
    Machine().FailMemoryOpen(false);
    Machine().FailMappingAt(std::nullopt);
    InitDisplay();
}

// Shutdown gives back only what an Init saved: a start that failed before
// saving leaves the display registers alone.
TEST_F(DisplayDeviceTest, ShutdownAfterAFailedStartRestoresNothing) {
    // A first Init and Shutdown leave saved register values behind. If Shutdown restored those
    // stale values after the failed start, they would overwrite the presets written below.
    InitDisplay();
    testing::internal::CaptureStdout();
    gDisplay.Shutdown();
    // Shutdown released the upper memory, so the test opens the memory device and maps the display
    // registers itself.
    void* regs = platform::MapPhysical(platform::OpenPhysicalMemory(), platform::kDisplayRegsPhys,
                                       platform::kDisplayRegsSize);
    platform::WriteDisplayReg(regs, 0x0904, 0x1234);
    platform::WriteDisplayReg(regs, 0x090A, 0x5678);
    // The blitter mapping fails, so this Init returns false before saving the display registers.
    Machine().FailMappingAt(platform::kBlitterRegsPhys);
    EXPECT_FALSE(gDisplay.Init(0, 320, 240, 0));
    gDisplay.Shutdown();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Machine().PeekDisplayReg(0x0904), 0x1234);
    EXPECT_EQ(Machine().PeekDisplayReg(0x090A), 0x5678);
    Machine().FailMappingAt(std::nullopt);
    InitDisplay();
}

// name labels a failure, run performs one operation, and writes lists the blitter writes that must
// come before kFinishBlit.
struct BlitCase {
    const char* name;
    std::function<void()> run;
    std::vector<Write> writes;  // before the finishing no-op
};

TEST_F(DisplayDeviceTest, BlitterOperationsWriteTheirRegisters) {
    const uint32_t back = 0x3381000;
    // Addresses are the back buffer plus y * 640 plus x * 2. For a fill at (10,20), that is 20 *
    // 640 + 20. An odd x uses control 0x30 and the address of the even pixel before it. A fill at
    // x 11 therefore starts at back + 20, and a copy to (5,2) starts at back + 1280 + 8, with its
    // source (3,1) at stride 64 starting at 0x2000044. In BlitCopyBetween, the odd addresses
    // 0x2000006 and 0x2100002 become 0x2000004 and 0x2100000. The keyed copy carries its key in
    // the top half of register 0x30.
    const BlitCase cases[] = {
        {"clear", [] { gDisplay.ClearBackBuffer(); },
         {{kB, 0x00, 0x20}, {kB, 0x04, back}, {kB, 0x08, 640}, {kB, 0x20, 0x30}, {kB, 0x24, 0}, {kB, 0x28, 0},
          {kB, 0x2C, 0x00F00140}, {kB, 0x30, 0x3F0}, {kB, 0x34, 1}}},
        {"fill at even x", [] { gDisplay.BlitFillRect(10, 20, 5, 6, 0x1234); },
         {{kB, 0x00, 0x20}, {kB, 0x04, back + 20 * 640 + 20}, {kB, 0x08, 640}, {kB, 0x0C, 0}, {kB, 0x20, 0x30},
          {kB, 0x24, 0x1234}, {kB, 0x28, 0x1234}, {kB, 0x2C, 5 | 6 << 16}, {kB, 0x30, 0x7F0}, {kB, 0x34, 1}}},
        {"fill at odd x: control 0x30, the even pixel's address",
         [] { gDisplay.BlitFillRect(11, 0, 2, 1, 0xFFFF); },
         {{kB, 0x00, 0x30}, {kB, 0x04, back + 20}, {kB, 0x08, 640}, {kB, 0x0C, 0}, {kB, 0x20, 0x30},
          {kB, 0x24, 0xFFFF}, {kB, 0x28, 0xFFFF}, {kB, 0x2C, 2 | 1 << 16}, {kB, 0x30, 0x7F0}, {kB, 0x34, 1}}},
        {"copy from odd source x to odd x", [] { gDisplay.BlitCopy(0x2000000, 3, 1, 64, 5, 2, 4, 4); },
         {{kB, 0x00, 0x30}, {kB, 0x04, back + 1280 + 8}, {kB, 0x08, 640}, {kB, 0x0C, 0x1B0},
          {kB, 0x10, 0x2000044}, {kB, 0x14, 64}, {kB, 0x20, 0}, {kB, 0x2C, 4 | 4 << 16}, {kB, 0x30, 0x7CC},
          {kB, 0x34, 1}}},
        {"keyed copy", [] { gDisplay.BlitCopyKeyed(0x2000000, 2, 0, 32, 4, 0, 8, 2, 0xF81F); },
         {{kB, 0x00, 0x20}, {kB, 0x04, back + 8}, {kB, 0x08, 640}, {kB, 0x0C, 0x1A0}, {kB, 0x10, 0x2000004},
          {kB, 0x14, 32}, {kB, 0x20, 0}, {kB, 0x2C, 8 | 2 << 16}, {kB, 0x30, 0xF81F0FCC}, {kB, 0x34, 1}}},
        {"copy between odd places of upper memory", [] { gDisplay.BlitCopyBetween(0x2000006, 66, 0x2100002, 14, 7, 3); },
         {{kB, 0x00, 0x30}, {kB, 0x04, 0x2100000}, {kB, 0x08, 14}, {kB, 0x0C, 0x1B0}, {kB, 0x10, 0x2000004},
          {kB, 0x14, 66}, {kB, 0x20, 0}, {kB, 0x2C, 7 | 3 << 16}, {kB, 0x30, 0x7CC}, {kB, 0x34, 1}}},
        {"fill anywhere in upper memory", [] { gDisplay.BlitFillAt(0x2100004, 20, 10, 2, 0xF810); },
         {{kB, 0x00, 0x20}, {kB, 0x04, 0x2100004}, {kB, 0x08, 20}, {kB, 0x0C, 0}, {kB, 0x20, 0x30},
          {kB, 0x24, 0xF810}, {kB, 0x28, 0xF810}, {kB, 0x2C, 10 | 2 << 16}, {kB, 0x30, 0x7F0}, {kB, 0x34, 1}}},
        {"view-relative fill goes to the blitter in plain mode",
         [] {
             // The rectangle at view (0,0) is drawn at absolute (3,1). That is an odd x, so the
             // blit starts at pixel 2: back + 640 + 4, with control 0x30.
             gDisplay.viewX = 3;
             gDisplay.viewY = 1;
             gDisplay.FillRect(0, 0, 2, 2, 7);
         },
         {{kB, 0x00, 0x30}, {kB, 0x04, back + 640 + 4}, {kB, 0x08, 640}, {kB, 0x0C, 0}, {kB, 0x20, 0x30},
          {kB, 0x24, 7}, {kB, 0x28, 7}, {kB, 0x2C, 2 | 2 << 16}, {kB, 0x30, 0x7F0}, {kB, 0x34, 1}}},
        {"finishing no-op alone", [] { FinishBlit(); }, {}},
    };
    for (const BlitCase& c : cases) {
        // InitDisplay clears the log, so it holds only this case's writes.
        InitDisplay();
        c.run();
        EXPECT_EQ(Log(), Then(c.writes, kFinishBlit)) << c.name;
    }
    // No operation in the table is refused.
    EXPECT_EQ(Machine().BlitErrorCount(), 0u);
}

TEST_F(DisplayDeviceTest, BlitterMovesPixels) {
    InitDisplay();
    // The sprite is placed in upper memory so the blitter can read it. It is 8 pixels of 2 bytes
    // across, which gives a row stride of 16 bytes.
    auto* sprite = static_cast<uint16_t*>(UpperMalloc(8 * 4 * 2));  // 8x4, stride 16 bytes
    // Every third pixel is the key colour 0xF81F, and the others hold distinct values.
    for (int i = 0; i < 32; ++i) sprite[i] = static_cast<uint16_t>(i % 3 == 0 ? 0xF81F : 0x0100 + i);
    const uint32_t phys = UpperToPhysical(sprite);

    // The fill covers (11..13, 3..4). The copy takes source (1,1), so destination (101,50)
    // receives sprite[9]. Key pixels in the keyed copy leave the cleared back buffer at 0.
    gDisplay.BlitFillRect(11, 3, 3, 2, 0x00FF);  // odd x: starts at the odd pixel
    gDisplay.BlitCopy(phys, 1, 1, 16, 101, 50, 5, 2);
    gDisplay.BlitCopyKeyed(phys, 0, 0, 16, 200, 100, 8, 4, 0xF81F);
    EXPECT_EQ(Machine().BlitErrorCount(), 0u);

    // The whole screen is scanned, so a write outside the three rectangles also fails the test.
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint16_t want = 0;
            if (x >= 11 && x < 14 && y >= 3 && y < 5) want = 0x00FF;
            if (x >= 101 && x < 106 && y >= 50 && y < 52) want = sprite[(y - 50 + 1) * 8 + (x - 101 + 1)];
            if (x >= 200 && x < 208 && y >= 100 && y < 104) {
                uint16_t s = sprite[(y - 100) * 8 + (x - 200)];
                want = s == 0xF81F ? 0 : s;
            }
            ASSERT_EQ(BackPixel(x, y), want) << x << "," << y;
        }
    }
}

// A blit that would leave the upper memory is refused whole and reported,
// named: on purpose here, so the test takes what was refused.
TEST_F(DisplayDeviceTest, BlitsLeavingTheAreaAreRefused) {
    InitDisplay();
    // These four pixels of 0x1111 are a marker: a refused blit must leave them unchanged and must
    // not touch pixel 4.
    gDisplay.BlitFillRect(0, 0, 4, 1, 0x1111);
    const struct {
        std::function<void()> run;
        const char* refusal;
    } cases[] = {
        {[] { gDisplay.BlitFillRect(0, 0, 320, 30000, 0xFFFF); },
         "blit fill of 320x30000 to 0x03381000 (stride 640): the destination leaves the upper memory"},
        {[] { gDisplay.BlitCopy(0x3FFFFF00, 0, 0, 640, 0, 0, 320, 2); },
         "blit copy of 320x2 from 0x3FFFFF00 (stride 640) to 0x03381000 (stride 640): the source leaves the upper "
         "memory"},
        {[] { gDisplay.BlitCopyKeyed(0x1000000, 0, 0, 640, 0, 0, 4, 1, 0xF81F); },
         "blit keyed copy (key 0xF81F) of 4x1 from 0x01000000 (stride 640) to 0x03381000 (stride 640): the source "
         "leaves the upper memory"},
        {[] { gDisplay.BlitCopy(0x2000000, 0, 0, -640, 0, 0, 4, 2); },
         "blit copy of 4x2 from 0x02000000 (stride -640) to 0x03381000 (stride 640): the source leaves the upper "
         "memory"},
    };
    // BlitErrorCount keeps counting across the cases, so each case expects exactly one more
    // refusal than the one before.
    uint32_t errors = 0;
    for (const auto& c : cases) {
        gDisplay.ClearBackBuffer();
        gDisplay.BlitFillRect(0, 0, 4, 1, 0x1111);
        c.run();
        EXPECT_EQ(Machine().BlitErrorCount(), ++errors) << c.refusal;
        // Each take returns only the refusal of the current case.
        EXPECT_EQ(TakeMachineRefusals(), std::vector<std::string>{c.refusal});
        // The marker survives and pixel 4 stays 0, so nothing of a refused blit was written.
        EXPECT_EQ(BackPixel(0, 0), 0x1111) << c.refusal;
        EXPECT_EQ(BackPixel(4, 0), 0) << c.refusal;
    }
}

using PixelSet = std::set<std::pair<int, int>>;

// This collects the absolute coordinates of every nonzero back-buffer pixel. That works because
// InitDisplay clears the buffer to 0 and every test colour is nonzero.
PixelSet WrittenPixels() {
    PixelSet set;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (gDisplay.backBuffer[y * 320 + x] != 0) set.insert({x, y});
    return set;
}

// Returns an empty set when w or h is zero or negative.
PixelSet Rect(int x, int y, int w, int h) {
    PixelSet set;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) set.insert({i, j});
    return set;
}

TEST_F(DisplayDeviceTest, FillRectClipsToTheView) {
    // A negative width reaches to the left: (10,10,-5,3) covers x 5..9, and width INT_MIN from x 5
    // covers x 0..4 without overflow. Coordinates are relative to the view and clipped to it. In
    // the view at (10,10) of size 100x50, the rectangle (-5,-5,20,20) keeps absolute 10..24, and
    // (90,40,30,30) keeps 10x10 pixels at (100,50).
    struct Case {
        int viewX, viewY, viewW, viewH;
        int x, y, w, h;
        PixelSet expected;  // absolute pixels
    } cases[] = {
        {0, 0, 320, 240, 10, 10, -5, 3, Rect(5, 10, 5, 3)},
        {10, 10, 100, 50, -5, -5, 20, 20, Rect(10, 10, 15, 15)},
        {10, 10, 100, 50, 90, 40, 30, 30, Rect(100, 50, 10, 10)},
        {10, 10, 100, 50, 100, 0, 5, 5, {}},
        {0, 0, 320, 240, -10, -10, 5, 5, {}},
        {0, 0, 320, 240, 0, 0, INT_MAX, INT_MAX, Rect(0, 0, 320, 240)},
        {0, 0, 320, 240, 5, 5, INT_MIN, 1, Rect(0, 5, 5, 1)},
    };
    // Alpha 0 selects the copy writer and 255 the additive writer, and both must clip the same
    // way.
    for (int32_t alpha : {0, 255}) {
        for (const Case& c : cases) {
            InitDisplay();
            gDisplay.viewX = c.viewX;
            gDisplay.viewY = c.viewY;
            gDisplay.viewWidth = c.viewW;
            gDisplay.viewHeight = c.viewH;
            gDisplay.SetAlphaMode(alpha);
            gDisplay.FillRect(c.x, c.y, c.w, c.h, 0xFFFF);
            EXPECT_EQ(WrittenPixels(), c.expected)
                << "alpha " << alpha << " rect " << c.x << "," << c.y << " " << c.w << "x" << c.h;
        }
    }
    EXPECT_EQ(Machine().BlitErrorCount(), 0u);
}

TEST_F(DisplayDeviceTest, DrawLineClipsToTheSurface) {
    // Lines clip to the 320x240 surface, not to the 20x20 view. With the view at (10,10), the line
    // from -5 to -3 lands at absolute x 5..7. A reversed line gives the same pixels, and endpoints
    // near INT_MIN draw nothing.
    struct Case {
        int viewX, viewY;
        int x1, y1, x2, y2;
        PixelSet expected;  // absolute pixels
    } cases[] = {
        {0, 0, 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {0, 0, 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {0, 0, 3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 5, 5, 5, 5, {{5, 5}}},
        {0, 0, -2, 0, 2, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {0, 0, 318, 239, 322, 239, {{318, 239}, {319, 239}}},
        {10, 10, -5, 0, -3, 0, {{5, 10}, {6, 10}, {7, 10}}},  // outside the view, inside the surface
        {0, 0, INT_MIN, 0, INT_MIN + 3, 0, {}},
    };
    for (const Case& c : cases) {
        InitDisplay();
        gDisplay.viewX = c.viewX;
        gDisplay.viewY = c.viewY;
        gDisplay.viewWidth = 20;
        gDisplay.viewHeight = 20;
        gDisplay.DrawLine(c.x1, c.y1, c.x2, c.y2, 0x07E0);
        EXPECT_EQ(WrittenPixels(), c.expected) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

TEST_F(DisplayDeviceTest, AlphaModeChoosesTheWriter) {
    // 300 and -300 are clamped to ±255. 65536 stores 0 and 0x1FFFF stores -1, so only the low 16
    // bits are kept, read as signed. Positive modes pick the additive writer, negative modes the
    // alpha writer, and 0 the copy writer.
    struct Case {
        int32_t argument;
        int32_t stored;
        PixelWriter writer;
    } cases[] = {
        {300, 255, WritePixelAdditive}, {-300, -255, WritePixelAlpha}, {65536, 0, WritePixelCopy},
        {0x1FFFF, -1, WritePixelAlpha}, {1, 1, WritePixelAdditive},     {0, 0, WritePixelCopy},
    };
    for (const Case& c : cases) {
        gDisplay.SetAlphaMode(c.argument);
        EXPECT_EQ(gDisplay.alphaMode, c.stored) << c.argument;
        EXPECT_EQ(gDisplay.writer, c.writer) << c.argument;
    }
    gDisplay.SetAlphaMode(0);
}

TEST_F(DisplayDeviceTest, WritersBlendPerChannel) {
    // The expected values follow per channel, with 5 bits for red and blue and 6 for green. In
    // mode 64, blue is 1 + 31 * 64 / 256 = 8. In mode -128, red and blue are each 31 * 128 / 256 =
    // 15, giving 0x780F. In mode -255, white over black gives 30, 62 and 30, which is 0xF7DE; mode
    // -1 gives the same value with the roles swapped.
    struct Case {
        int32_t mode;
        uint16_t source, destination, result;
    } cases[] = {
        {0, 0x1234, 0xFFFF, 0x1234},
        {255, 0xFFFF, 0xFFFF, 0xFFFF},  // white stays white
        {128, 0xF800, 0x8000, 0xF800},  // red saturates, the others stay 0
        {64, 0x001F, 0x0001, 0x0008},
        {-128, 0xF800, 0x001F, 0x780F},
        {-255, 0xFFFF, 0x0000, 0xF7DE},  // almost all source
        {-1, 0x0000, 0xFFFF, 0xF7DE},    // almost all destination
    };
    for (const Case& c : cases) {
        gDisplay.SetAlphaMode(c.mode);
        uint16_t pixel = c.destination;
        gDisplay.writer(&pixel, c.source);
        EXPECT_EQ(pixel, c.result) << "mode " << c.mode << " source " << c.source;
    }
    gDisplay.SetAlphaMode(0);
}

TEST_F(DisplayDeviceTest, FlipShowsTheDrawnFrame) {
    InitDisplay();
    uint16_t* const first = gDisplay.frontBuffer;
    uint16_t* const second = gDisplay.backBuffer;
    const uint64_t shownBefore = Machine().ShownFrameCount();

    gDisplay.FillRect(0, 0, 10, 10, 0xF800);
    gDisplay.SetAlphaMode(-100);
    Machine().ClearRegisterLog();
    // A flip shows the back buffer, swaps the two pointers and resets the writer to a plain copy.
    // It writes only registers 0x2912 and 0x2914, and only the 0x2914 value differs between the
    // two flips.
    gDisplay.Flip();
    EXPECT_EQ(Log(), (std::vector<Write>{{kD, 0x2912, 0x1000}, {kD, 0x2914, 0x0338}}));
    EXPECT_EQ(Machine().ShownAddress(), 0x3381000u);
    EXPECT_EQ(Machine().ShownFrameCount(), shownBefore + 1);
    EXPECT_EQ(Machine().ShownFrame()[9 * 320 + 9], 0xF800);
    EXPECT_EQ(Machine().ShownFrame()[10 * 320 + 10], 0);
    EXPECT_EQ(gDisplay.frontBuffer, second);
    EXPECT_EQ(gDisplay.backBuffer, first);
    EXPECT_EQ(gDisplay.alphaMode, 0);
    EXPECT_EQ(gDisplay.writer, &WritePixelCopy);

    // The new back buffer still holds the frame shown before; draw on it.
    gDisplay.FillRect(100, 100, 1, 1, 0x001F);
    Machine().ClearRegisterLog();
    gDisplay.Flip();
    EXPECT_EQ(Log(), (std::vector<Write>{{kD, 0x2912, 0x1000}, {kD, 0x2914, 0x0310}}));
    EXPECT_EQ(Machine().ShownAddress(), 0x3101000u);
    EXPECT_EQ(Machine().ShownFrame()[100 * 320 + 100], 0x001F);
    // The red square was drawn in the other buffer, so it does not appear in this frame.
    EXPECT_EQ(Machine().ShownFrame()[0], 0);
    EXPECT_EQ(gDisplay.frontBuffer, first);
    EXPECT_EQ(gDisplay.backBuffer, second);
    // The two physical-address globals keep their Init values even though the pointers have
    // swapped.
    EXPECT_EQ(gBackBufferPhys, 0x3381000u);
    EXPECT_EQ(gFrontBufferPhys, 0x3101000u);
}

TEST_F(DisplayDeviceTest, SwapVariantsSkipTheSync) {
    InitDisplay();
    gDisplay.SetAlphaMode(5);
    // Nothing is written while the first buffer is the one shown. SwapAndShow then shows the
    // second, and after that this variant shows the first again.
    gDisplay.SwapAndShowUnlessFirstShown();
    EXPECT_TRUE(Log().empty()) << "the first frame buffer is shown";
    gDisplay.SwapAndShow();
    EXPECT_EQ(Log(), (std::vector<Write>{{kD, 0x2912, 0x1000}, {kD, 0x2914, 0x0338}}));
    EXPECT_EQ(gDisplay.alphaMode, 5) << "the writer is left alone";
    gDisplay.SwapAndShowUnlessFirstShown();
    EXPECT_EQ(Machine().ShownAddress(), 0x3101000u);
    gDisplay.SetAlphaMode(0);
}

TEST_F(DisplayDeviceTest, CpuClockAndSize) {
    InitDisplay();
    // Each clock speed leaves its own value in register 0x0910.
    for (auto [mhz, reg] : {std::pair{200u, 0x4904}, {240u, 0x5904}, {100u, 0x2004}}) {
        SetCpuClock(mhz);
        EXPECT_EQ(Machine().PeekDisplayReg(0x0910), reg) << mhz;
    }
    int32_t w = 0, h = 0;
    gDisplay.GetSize(w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(320, 240));
    // A nonzero rotated value swaps the reported width and height.
    gDisplay.rotated = 1;
    gDisplay.GetSize(w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(240, 320));
    gDisplay.rotated = 0;
}

TEST_F(DisplayDeviceTest, QuarterTurnInPlace) {
    uint16_t small[] = {1, 2, 3, 4, 5, 6};  // 3 wide, 2 high
    RotateImageQuarterTurn(small, 3, 2);
    // Pixel (x,y) moves to index (w - 1 - x) * h + y. The 3x2 rows [1 2 3] and [4 5 6] therefore
    // become the 2-wide rows [3 6], [2 5] and [1 4].
    EXPECT_EQ(std::vector<uint16_t>(small, small + 6), (std::vector<uint16_t>{3, 6, 2, 5, 1, 4}));

    // Sizes adding up to the screen's but larger than it use their own scratch.
    for (auto [w, h] : {std::pair{320, 240}, {300, 260}}) {
        // 300x260 is 78000 pixels, more than 320x240. Values i * 7 wrap to 16 bits, and every 37th
        // row and 41st column is checked.
        std::vector<uint16_t> image(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint16_t>(i * 7);
        std::vector<uint16_t> before = image;
        RotateImageQuarterTurn(image.data(), w, h);
        for (int y = 0; y < h; y += 37)
            for (int x = 0; x < w; x += 41)
                ASSERT_EQ(image[static_cast<size_t>(w - 1 - x) * h + y], before[static_cast<size_t>(y) * w + x]);
    }
}

}  // namespace
