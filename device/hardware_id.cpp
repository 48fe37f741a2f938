#include "device/hardware_id.h"

#include "device/display_device.h"
#include "platform/clock.h"
#include "platform/hardware.h"

namespace {

constexpr uint32_t kI2cControl = 0x0D00;
constexpr uint32_t kI2cMode = 0x0D02;
constexpr uint32_t kI2cAddress = 0x0D04;
constexpr uint32_t kI2cData = 0x0D06;
constexpr uint16_t kStepDone = 0x10;
constexpr uint16_t kStep = 0xEF;
constexpr uint16_t kFinished = 0x40;
constexpr uint16_t kModeEnable = 0x10;
constexpr uint16_t kModeSend = 0xF0;
constexpr uint16_t kModeReceive = 0xB0;
constexpr uint16_t kModeStop = 0x90;
constexpr uint16_t kMemoryBusAddress = 0xA0;
constexpr uint32_t kPollLimit = 10000000;

void Write(uint32_t offset, uint16_t value) { platform::WriteDisplayReg(gDisplayRegs, offset, value); }

// One step of the transfer: the byte into the data register, then the mode
// change if any. A send starts with its mode write, every other step with
// the control write.
bool Transfer(uint16_t byte, uint16_t mode = 0) {
    Write(kI2cData, byte);
    if (mode != 0) Write(kI2cMode, mode);
    if (mode != kModeSend) Write(kI2cControl, kStep);
    return WaitI2cTransfer() != 0;
}

}  // namespace

int32_t WaitI2cTransfer() {
    for (uint32_t i = 0; i < kPollLimit; ++i) {
        if (platform::ReadDisplayReg(gDisplayRegs, kI2cControl) & kStepDone) return 1;
    }
    return 0;
}

int32_t ReadHardwareId(char* buffer) {
    buffer[0] = '\0';
    if (gDisplayRegs == nullptr) return 0;
    Write(kI2cControl, kStep);
    Write(kI2cAddress, kMemoryBusAddress);
    Write(kI2cMode, kModeEnable);
    uint32_t count = 0;
    // Device address for writing, the memory address (high, low), then a
    // repeated start for reading.
    if (Transfer(kMemoryBusAddress, kModeSend) && Transfer(0x00) && Transfer(0x20) &&
        Transfer(kMemoryBusAddress, kModeReceive)) {
        for (; count < kHardwareIdBytes; ++count) {
            Write(kI2cControl, kStep);
            if (!WaitI2cTransfer()) break;
            buffer[count] = static_cast<char>(platform::ReadDisplayReg(gDisplayRegs, kI2cData) & 0xFF);
            buffer[count + 1] = '\0';
        }
    }
    Write(kI2cMode, kModeStop);
    Write(kI2cControl, kStep);
    platform::SleepMs(10);
    Write(kI2cControl, kFinished);
    Write(kI2cMode, 0x00);
    return count == kHardwareIdBytes ? 1 : 0;
}
