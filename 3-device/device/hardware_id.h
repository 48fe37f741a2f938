// The device identity: 24 bytes read from the serial memory at bus address
// 0xA0 (memory address 0x0020) through the I2C controller inside the display
// controller's register block. Needs DisplayDevice::Init to have run.
#pragma once

#include <cstdint>

#include "platform/register_map.h"

inline constexpr uint32_t kHardwareIdBytes = platform::i2c::kIdentityBytes;

// buffer: at least 25 bytes. 1 when all 24 bytes were read, else 0; the
// buffer holds the bytes read so far and a zero byte. 0 with an empty text
// when the display registers are not mapped.
int32_t ReadHardwareId(char* buffer);
// One wait for the controller's step-done bit: 1 when it came, 0 after
// 10,000,000 polls.
int32_t WaitI2cTransfer();
