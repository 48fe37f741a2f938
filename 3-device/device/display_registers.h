// Register access shared by the display device's own files (the object, the
// blitter operations and the flip); not for use outside this module.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "device/display_device.h"
#include "platform/hardware.h"

namespace display_registers {

// The blitter paths assume a 320-pixel surface.
constexpr uint32_t kRowBytes = platform::kFrameRowBytes;

inline uint16_t ReadReg(uint32_t offset) { return platform::ReadDisplayReg(gDisplayRegs, offset); }
inline void WriteReg(uint32_t offset, uint16_t value) { platform::WriteDisplayReg(gDisplayRegs, offset, value); }

struct BlitWrite {
    uint32_t offset;
    uint32_t value;
};

inline void ProgramBlitter(std::initializer_list<BlitWrite> writes) {
    for (const BlitWrite& w : writes) platform::WriteBlitterReg(gBlitterRegs, w.offset, w.value);
}
inline void WaitBlitterIdle() {
    while (platform::ReadBlitterReg(gBlitterRegs, platform::blitter::kStart) & platform::blitter::kBusyBit) {
    }
}
inline void StartBlitter() { platform::WriteBlitterReg(gBlitterRegs, platform::blitter::kStart, platform::blitter::kGo); }
inline uint32_t BlitSize(int32_t w, int32_t h) { return static_cast<uint32_t>(w) | static_cast<uint32_t>(h) << 16; }

}  // namespace display_registers
