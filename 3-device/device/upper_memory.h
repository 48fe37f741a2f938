// The upper 32 MiB of RAM (physical 0x2000000-0x3FFFFFF), which the system
// leaves alone: every pixel buffer of the engine lives there, because the
// blitter reads its source by physical address. The area is mapped once and
// handed out in runs of whole 1 KiB blocks by first fit. This module also
// owns the open physical-memory handle through which the display device maps
// its registers and frame buffers.
#pragma once

#include <cstdint>

inline constexpr uint32_t kUpperBlockSize = 1024;
inline constexpr uint32_t kUpperBlockCount = 32768;

// Host address of the area; null while it is not mapped.
extern uint8_t* gUpperBase;
// The physical-memory handle, valid while the area is mapped.
extern int gMemDeviceFd;
// One entry per block: an allocation's length in blocks on its first block,
// 0 everywhere else.
extern int32_t gUpperBlockTable[kUpperBlockCount];

// Maps the area and resets the table to the reserved runs (a frame buffer
// pair and two runs the engine leaves alone). Does nothing when already
// mapped. Returns false, with a message, when the memory device cannot be
// opened or the area cannot be mapped: upper memory then stays unavailable.
bool InitUpperMemory();
// Closes the handle and marks the area unmapped; the mapping and the table
// are left as they are.
void CloseUpperMemory();

// A run of whole blocks for size bytes at the lowest place it fits; null,
// with "UpperMalloc out of mem!" on standard output, when none does, when
// size is 0, or while the area is unmapped. Not cleared.
void* UpperMalloc(uint32_t size);
// UpperMalloc, then the size bytes set to zero.
void* UpperMallocZeroed(uint32_t size);
// Frees the allocation whose first block holds p. Addresses outside the
// area and unaligned ones are reported on standard error.
void UpperFree(void* p);
// The size, in whole KiB, of the allocation starting in p's block (0 inside
// an allocation or in free space); -1 with a message outside the area.
int32_t GetUpperSize(void* p);
// The physical address the blitter needs for p (no range check).
uint32_t UpperToPhysical(const void* p);
