#include "device/hardware_id.h"

#include "device/display_device.h"
#include "platform/clock.h"
#include "platform/hardware.h"

namespace {

using namespace platform::i2c;

constexpr uint32_t kPollLimit = 10000000;

void Write(uint32_t offset, uint16_t value) { platform::WriteDisplayReg(gDisplayRegs, offset, value); }

// One step of the transfer: the byte into the data register, then the mode
// change if any. A send starts with its mode write, every other step with
// the control write.
bool Transfer(uint16_t byte, uint16_t mode = 0) {
    Write(kData, byte);
    if (mode != 0) Write(kMode, mode);
    if (mode != kModeTransmit) Write(kControl, kStep);
    return WaitI2cTransfer() != 0;
}

}  // namespace

int32_t WaitI2cTransfer() {
    for (uint32_t i = 0; i < kPollLimit; ++i) {
        if (platform::ReadDisplayReg(gDisplayRegs, kControl) & kStepDone) return 1;
    }
    return 0;
}

int32_t ReadHardwareId(char* buffer) {
    buffer[0] = '\0';
    if (gDisplayRegs == nullptr) return 0;
    Write(kControl, kStep);
    Write(kAddress, kMemoryBusAddress);
    Write(kMode, kModeEnable);
    uint32_t count = 0;
    // Device address for writing, the memory address (high, low), then a
    // repeated start for reading.
    if (Transfer(kMemoryBusAddress, kModeTransmit) && Transfer(kIdentityAddress >> 8) &&
        Transfer(kIdentityAddress & 0xFF) && Transfer(kMemoryBusAddress, kModeReceive)) {
        for (; count < kHardwareIdBytes; ++count) {
            Write(kControl, kStep);
            if (!WaitI2cTransfer()) break;
            buffer[count] = static_cast<char>(platform::ReadDisplayReg(gDisplayRegs, kData) & 0xFF);
            buffer[count + 1] = '\0';
        }
    }
    Write(kMode, kModeStop);
    Write(kControl, kStep);
    platform::SleepMs(10);
    Write(kControl, kFinish);
    Write(kMode, kModeIdle);
    return count == kHardwareIdBytes ? 1 : 0;
}
