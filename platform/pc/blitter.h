// The emulated blitter: runs the operation programmed in the blitter's
// register file on the emulated upper memory.
#pragma once

#include <cstdint>
#include <string>

namespace platform::pc {

// Word indices of the blitter registers the emulation reads.
enum BlitterReg : uint32_t {
    kBlitDstControl = 0x00 / 4,
    kBlitDstAddress = 0x04 / 4,
    kBlitDstStride = 0x08 / 4,
    kBlitSrcControl = 0x0C / 4,
    kBlitSrcAddress = 0x10 / 4,
    kBlitSrcStride = 0x14 / 4,
    kBlitForeground = 0x24 / 4,
    kBlitSize = 0x2C / 4,
    kBlitCommand = 0x30 / 4,
    kBlitStart = 0x34 / 4,
    kBlitRegCount = 0x100 / 4,
};

// Runs one operation on `area`, the host view of the upper memory at its
// physical address. Raster operations: 0xF0 fills with the foreground
// colour, 0xCC copies (skipping source pixels equal to the key in bits 16-31
// of the command when its bit 11 is set), 0xAA leaves the destination alone.
// Addresses are rounded down to 4 bytes; bit 4 of a control word selects the
// second pixel of that word. Every row is checked first: an operation that
// would read or write outside the area does nothing and returns the reason.
// Returns an empty text on success.
std::string RunBlit(const uint32_t* regs, uint8_t* area);

}  // namespace platform::pc
