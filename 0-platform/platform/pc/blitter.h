// The emulated blitter: runs the operation programmed in the blitter's
// register file on the emulated upper memory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/register_map.h"

namespace platform::pc {

// Runs one operation of the register file `regs` (blitter::kRegisterWords
// words; the register at byte offset r is word r / 4) on `area`, the host
// view of the upper memory at its physical address. Raster operations: the
// pattern fills with the foreground colour, the source copies (skipping
// source pixels equal to the key in bits 16-31 of the command when it has
// the key-enable bit), the destination is left alone. Addresses are rounded
// down to 4 bytes; the odd-pixel bit of a control word selects the second
// pixel of that word. Every row is checked first: an operation that
// would read or write outside the area does nothing and returns what it was
// and why it was refused ("blit copy of 4x2 from ... to ...: the source
// leaves the upper memory").
// Returns an empty text on success.
std::string RunBlit(const uint32_t* regs, uint8_t* area);

}  // namespace platform::pc
