// The emulated I2C controller of the display controller's register block and
// the small serial memory behind it, which holds the device identity.
#pragma once

#include <array>
#include <cstdint>

#include "platform/register_map.h"

namespace platform::pc {

enum class I2cFault : uint8_t {
    None,
    NeverAnswer,     // no step ever completes
    StopAfterBytes,  // receiving stops after a set number of bytes
};

class EmulatedI2c {
public:
    static bool Handles(uint32_t offset) { return offset >= i2c::kControl && offset <= i2c::kData; }

    EmulatedI2c();
    // Power-on: idle bus, no fault; the memory keeps the identity set last.
    void Reset();
    void SetIdentity(const std::array<uint8_t, i2c::kIdentityBytes>& identity);
    void SetFault(I2cFault fault, uint32_t bytes = 0);

    void Write(uint32_t offset, uint16_t value);
    uint16_t Read(uint32_t offset) const;

private:
    enum class Phase : uint8_t { Idle, DeviceAddress, MemoryHigh, MemoryLow, Writing, Reading };
    void Step();
    void Transmit();
    void Receive();

    std::array<uint8_t, 256> memory_{};
    std::array<uint16_t, 4> regs_{};
    Phase phase_ = Phase::Idle;
    bool readDirection_ = false;
    bool done_ = false;
    uint8_t addressHigh_ = 0;
    uint16_t pointer_ = 0;
    uint32_t received_ = 0;
    I2cFault fault_ = I2cFault::None;
    uint32_t faultBytes_ = 0;
};

}  // namespace platform::pc
