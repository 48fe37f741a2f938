/*
 * Emulates an I2C controller in the display register block and a 256-byte serial memory behind it.
 * Register writes drive a phase machine: a transmit or receive mode starts a transfer at the
 * device-address phase, and each step then goes through the memory address's high and low bytes
 * and on to data writes, or straight to reads. Completion is held in done_ and surfaces as the
 * step-done bit when the control register is read. Faults let tests make steps never complete or
 * make reads stop early.
 */
#include "platform/pc/i2c.h"

namespace platform::pc {

using namespace i2c;

// Copies a built-in text byte by byte, so the memory holds an identity before any test sets one.
EmulatedI2c::EmulatedI2c() {
    const char kDefault[] = "PRESSORAMA-PC-0000000000";
    std::array<uint8_t, kIdentityBytes> id{};
    for (uint32_t i = 0; i < kIdentityBytes; ++i) id[i] = static_cast<uint8_t>(kDefault[i]);
    SetIdentity(id);
}

void EmulatedI2c::Reset() {
    regs_ = {};
    phase_ = Phase::Idle;
    readDirection_ = false;
    done_ = false;
    addressHigh_ = 0;
    pointer_ = 0;
    received_ = 0;
    fault_ = I2cFault::None;
    faultBytes_ = 0;
}

void EmulatedI2c::SetIdentity(const std::array<uint8_t, kIdentityBytes>& identity) {
    for (uint32_t i = 0; i < kIdentityBytes; ++i) memory_[kIdentityAddress + i] = identity[i];
}

void EmulatedI2c::SetFault(I2cFault fault, uint32_t bytes) {
    fault_ = fault;
    faultBytes_ = bytes;
}

// Every write is stored first, so reading a handled register returns what was written; only mode
// and control writes then act.
void EmulatedI2c::Write(uint32_t offset, uint16_t value) {
    regs_[(offset - kControl) / 2] = value;
    if (offset == kMode) {
        if (value == kModeTransmit || value == kModeReceive) {
            phase_ = Phase::DeviceAddress;
            readDirection_ = value == kModeReceive;
            done_ = false;
            // Sending starts with the mode; a read start waits for its step.
            if (value == kModeTransmit) Transmit();
        } else if (value == kModeStop) {
            phase_ = Phase::Idle;
        }
    } else if (offset == kControl) {
        if (value == kStep) {
            done_ = false;
            Step();
        } else if (value == kFinish) {
            done_ = false;
            phase_ = Phase::Idle;
        }
    }
}

uint16_t EmulatedI2c::Read(uint32_t offset) const {
    uint16_t value = regs_[(offset - kControl) / 2];
    // The step-done bit comes from done_, not from the stored value, so polling sees completion
    // only after Transmit or Receive acknowledged.
    if (offset == kControl) value = static_cast<uint16_t>((value & ~kStepDone) | (done_ ? kStepDone : 0));
    return value;
}

void EmulatedI2c::Step() {
    if (phase_ == Phase::Reading) {
        Receive();
    } else if (phase_ != Phase::Idle) {
        Transmit();
    }
}

void EmulatedI2c::Transmit() {
    if (fault_ == I2cFault::NeverAnswer) return;
    const uint8_t byte = static_cast<uint8_t>(regs_[(kData - kControl) / 2]);
    switch (phase_) {
        case Phase::DeviceAddress:
            // The low address bit is the direction bit, so it is masked; a step left
            // unacknowledged keeps done_ false.
            if ((byte & 0xFE) != kMemoryBusAddress) return;  // nobody there: no acknowledge
            phase_ = readDirection_ ? Phase::Reading : Phase::MemoryHigh;
            received_ = 0;
            break;
        case Phase::MemoryHigh:
            addressHigh_ = byte;
            phase_ = Phase::MemoryLow;
            break;
        case Phase::MemoryLow:
            // High byte 0x01 and low byte 0x20 give pointer 0x0120.
            pointer_ = static_cast<uint16_t>(addressHigh_ << 8 | byte);
            phase_ = Phase::Writing;
            break;
        case Phase::Writing:
            // Only the pointer's low byte indexes memory, so 0x0120 writes memory_[0x20] and
            // writing past 0xFF wraps to 0x00.
            memory_[pointer_ & 0xFF] = byte;
            pointer_ = static_cast<uint16_t>(pointer_ + 1);
            break;
        case Phase::Idle:
        case Phase::Reading:
            return;
    }
    done_ = true;
}

void EmulatedI2c::Receive() {
    if (fault_ == I2cFault::NeverAnswer) return;
    // With faultBytes_ at 2, two reads complete and the third leaves done_ false.
    if (fault_ == I2cFault::StopAfterBytes && received_ >= faultBytes_) return;
    regs_[(kData - kControl) / 2] = memory_[pointer_ & 0xFF];
    pointer_ = static_cast<uint16_t>(pointer_ + 1);
    ++received_;
    done_ = true;
}

}  // namespace platform::pc
