// The handheld's hardware as the engine programs it, in one place for the
// driver (device/), the PC emulation (platform/pc/) and the tests: the
// physical memory map, the display controller's registers with the I2C
// controller inside its block, and the blitter's registers with the control
// and command words the engine writes.
#pragma once

#include <cstdint>

namespace platform {

// The physical memory map, as far as the engine uses it.
inline constexpr uint32_t kDisplayRegsPhys = 0xC0000000u;  // 16-bit registers
inline constexpr uint32_t kDisplayRegsSize = 0x10000u;
inline constexpr uint32_t kBlitterRegsPhys = 0xE0020000u;  // 32-bit registers
inline constexpr uint32_t kBlitterRegsSize = 0x100u;
inline constexpr uint32_t kUpperMemoryPhys = 0x2000000u;   // upper 32 MiB of RAM
inline constexpr uint32_t kUpperMemorySize = 0x2000000u;
inline constexpr uint32_t kFrameWidth = 320;
inline constexpr uint32_t kFrameHeight = 240;
inline constexpr uint32_t kFrameRowBytes = kFrameWidth * 2;  // RGB565
inline constexpr uint32_t kFrameBytes = kFrameRowBytes * kFrameHeight;
inline constexpr uint32_t kFirstFrameBufferPhys = 0x3101000u;
inline constexpr uint32_t kSecondFrameBufferPhys = 0x3381000u;

// The display controller: 16-bit registers at byte offsets in its block.
namespace display {

// Saved at set-up and restored at shutdown; the engine sets the bit below
// and writes all ones to the mask while it runs. (What they select is not
// known beyond that.)
inline constexpr uint32_t kOutputControl = 0x0904;
inline constexpr uint16_t kOutputEngineBit = 0x0400;
inline constexpr uint32_t kOutputMask = 0x090A;
inline constexpr uint16_t kOutputMaskAll = 0xFFFF;

// Processor clock: ((MHz x 3,000,000 / 7,372,800) - 8) << 8 | kClockLowBits.
inline constexpr uint32_t kCpuClock = 0x0910;
inline constexpr uint16_t kClockLowBits = 0x0004;
inline constexpr uint16_t kClock200MHz = 0x4904;
inline constexpr uint16_t kClock240MHz = 0x5904;

inline constexpr uint32_t kStatus = 0x1182;
inline constexpr uint16_t kVsyncBit = 0x0010;

// A frame-buffer address (written once at set-up) and the address of the
// frame shown, each as low and high 16 bits; writing the shown high half
// latches the frame.
inline constexpr uint32_t kBufferLow = 0x290E;
inline constexpr uint32_t kBufferHigh = 0x2910;
inline constexpr uint32_t kShownLow = 0x2912;
inline constexpr uint32_t kShownHigh = 0x2914;

}  // namespace display

// The I2C controller in the display controller's block, and the serial
// memory on its bus that holds the device identity.
namespace i2c {

inline constexpr uint32_t kControl = 0x0D00;  // control and status
inline constexpr uint32_t kMode = 0x0D02;
inline constexpr uint32_t kAddress = 0x0D04;
inline constexpr uint32_t kData = 0x0D06;  // received bytes in the low 8 bits

// Control words, and the status bit every step waits for.
inline constexpr uint16_t kStep = 0x00EF;  // start or continue a step
inline constexpr uint16_t kFinish = 0x0040;
inline constexpr uint16_t kStepDone = 0x0010;

// Mode words.
inline constexpr uint16_t kModeIdle = 0x0000;
inline constexpr uint16_t kModeEnable = 0x0010;
inline constexpr uint16_t kModeTransmit = 0x00F0;  // start condition, then send
inline constexpr uint16_t kModeReceive = 0x00B0;   // (repeated) start for reading
inline constexpr uint16_t kModeStop = 0x0090;

inline constexpr uint8_t kMemoryBusAddress = 0xA0;  // write direction; | 1 reads
inline constexpr uint16_t kIdentityAddress = 0x0020;
inline constexpr uint32_t kIdentityBytes = 24;

}  // namespace i2c

// The blitter: 32-bit registers at byte offsets in its block (0x18 and 0x1C
// are never written).
namespace blitter {

inline constexpr uint32_t kDstControl = 0x00;
inline constexpr uint32_t kDstAddress = 0x04;  // physical, rounded down to 4 bytes
inline constexpr uint32_t kDstStride = 0x08;   // bytes
inline constexpr uint32_t kSrcControl = 0x0C;
inline constexpr uint32_t kSrcAddress = 0x10;
inline constexpr uint32_t kSrcStride = 0x14;
inline constexpr uint32_t kPatternControl = 0x20;
inline constexpr uint32_t kForeground = 0x24;
inline constexpr uint32_t kBackground = 0x28;
inline constexpr uint32_t kSize = 0x2C;     // width in bits 0-15, height in bits 16-31
inline constexpr uint32_t kCommand = 0x30;  // raster operation in the low byte
inline constexpr uint32_t kStart = 0x34;    // kGo starts; reads kBusyBit while busy
inline constexpr uint32_t kGo = 1;
inline constexpr uint32_t kBusyBit = 1;
inline constexpr uint32_t kRegisterWords = kBlitterRegsSize / 4;

// Destination and source control words. The odd-pixel bit selects the
// second pixel of the addressed 32-bit word.
inline constexpr uint32_t kOddPixel = 0x10;
inline constexpr uint32_t kDstPlain = 0x20;
inline constexpr uint32_t kDstNoOp = 0x60;        // both no-op operations
inline constexpr uint32_t kSrcNone = 0x0;         // fills
inline constexpr uint32_t kSrcCopy = 0x1A0;
inline constexpr uint32_t kSrcFirstNoOp = 0x100;  // the no-op at set-up
inline constexpr uint32_t kSrcFinishNoOp = 0x120;  // the no-op that ends every operation

// Pattern control words.
inline constexpr uint32_t kPatternNone = 0x0;    // copies and the first no-op
inline constexpr uint32_t kPatternSolid = 0x30;  // fills, the clear and the finishing no-op

// Raster operations, and the command words built on them.
inline constexpr uint8_t kRopPattern = 0xF0;      // fill with the foreground colour
inline constexpr uint8_t kRopSource = 0xCC;       // copy
inline constexpr uint8_t kRopDestination = 0xAA;  // leave the destination alone
inline constexpr uint32_t kKeyEnable = 0x800;     // skip source pixels equal to the key in bits 16-31
inline constexpr uint32_t kCommandClear = 0x3F0;
inline constexpr uint32_t kCommandFill = 0x7F0;
inline constexpr uint32_t kCommandCopy = 0x7CC;
inline constexpr uint32_t kCommandCopyKeyed = kCommandCopy | kKeyEnable;
inline constexpr uint32_t kCommandFirstNoOp = 0x3AA;
inline constexpr uint32_t kCommandFinishNoOp = 0x7AA;

}  // namespace blitter

}  // namespace platform
