/*
 * Tests ReadHardwareId against the emulated I2C identity memory. It checks the bytes copied, the 1
 * or 0 result under injected faults, the exact register writes of a transfer, and the refusal when
 * no display registers are mapped. Each case reinitialises the display, which clears the register
 * log, so the log holds only the transfer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/hardware_id.h"
#include "platform/pc/emulator.h"
#include "tests/device/device_fixture.h"

namespace {

using platform::pc::I2cFault;
using platform::pc::Machine;
using Write = platform::pc::RegisterWrite;
constexpr Write::Block kD = Write::Block::Display;

class HardwareIdTest : public EmulatedDeviceTest {};

// The last five writes end every transfer, whatever happened before.
const std::vector<Write> kEndSequence = {
    {kD, 0x0D02, 0x90}, {kD, 0x0D00, 0xEF}, {kD, 0x0D00, 0x40}, {kD, 0x0D02, 0x00},
};

TEST_F(HardwareIdTest, ReadsTheIdentityOrWhatCameBeforeAFault) {
    const char identity[] = "GP2X-TEST-IDENTITY-00042";
    std::array<uint8_t, platform::i2c::kIdentityBytes> bytes{};
    std::memcpy(bytes.data(), identity, bytes.size());

    struct Case {
        I2cFault fault;
        uint32_t bytes;
        int32_t result;
        std::string text;
    } cases[] = {
        {I2cFault::None, 0, 1, identity},
        {I2cFault::StopAfterBytes, 5, 0, "GP2X-"},
        {I2cFault::StopAfterBytes, 0, 0, ""},
        {I2cFault::NeverAnswer, 0, 0, ""},
    };
    for (const Case& c : cases) {
        InitDisplay();
        Machine().I2c().SetIdentity(bytes);
        Machine().I2c().SetFault(c.fault, c.bytes);
        char buffer[32];
        // The buffer is filled with 0x7F, so a string that the function did not terminate would
        // not match the expected text.
        std::memset(buffer, 0x7F, sizeof buffer);
        EXPECT_EQ(ReadHardwareId(buffer), c.result);
        EXPECT_EQ(std::string(buffer), c.text);
        std::vector<Write> log = Log();
        ASSERT_GE(log.size(), kEndSequence.size());
        // Only the tail of the log is compared, because a fault shortens what comes before it.
        EXPECT_EQ(std::vector<Write>(log.end() - kEndSequence.size(), log.end()), kEndSequence);
    }
    // The memory keeps its identity across resets: give back the default
    // for the tests that follow in the same process.
    std::memcpy(bytes.data(), "PRESSORAMA-PC-0000000000", bytes.size());
    // This puts back the 24-character default identity that later tests expect.
    Machine().I2c().SetIdentity(bytes);
}

TEST_F(HardwareIdTest, TransferWritesTheRegistersInOrder) {
    InitDisplay();
    char buffer[32];
    ASSERT_EQ(ReadHardwareId(buffer), 1);
    std::vector<Write> expected = {
        {kD, 0x0D00, 0xEF}, {kD, 0x0D04, 0xA0}, {kD, 0x0D02, 0x10},
        {kD, 0x0D06, 0xA0}, {kD, 0x0D02, 0xF0},                      // device, to write
        {kD, 0x0D06, 0x00}, {kD, 0x0D00, 0xEF},                      // memory address, high
        {kD, 0x0D06, 0x20}, {kD, 0x0D00, 0xEF},                      // and low
        {kD, 0x0D06, 0xA0}, {kD, 0x0D02, 0xB0}, {kD, 0x0D00, 0xEF},  // again, to read
    };
    // There are 24 repeated writes, one for each identity byte read.
    for (int i = 0; i < 24; ++i) expected.push_back({kD, 0x0D00, 0xEF});
    expected.insert(expected.end(), kEndSequence.begin(), kEndSequence.end());
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(std::string(buffer), "PRESSORAMA-PC-0000000000") << "the default identity";
}

TEST_F(HardwareIdTest, WithoutTheDisplayThereIsNoIdentity) {
    InitDisplay();
    void* regs = gDisplayRegs;
    // With the display registers unmapped, the read returns 0 and an empty string. The pointer is
    // put back afterwards so later code that uses the display registers still finds them.
    gDisplayRegs = nullptr;
    char buffer[32] = "stale";
    EXPECT_EQ(ReadHardwareId(buffer), 0);
    EXPECT_STREQ(buffer, "");
    gDisplayRegs = regs;
}

}  // namespace
