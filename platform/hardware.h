// The narrow seam through which the device layer reaches the handheld's
// hardware: the physical memory device, mappings of physical ranges, and the
// registers of the display controller and the blitter.
//
// Two backends implement it, chosen at build time: platform/handheld/ maps
// the real hardware, platform/pc/ emulates what the device layer touches.
// Registers are reached through these accessors rather than plain stores, so
// that an emulated write can have effects (starting a blit, latching the
// frame shown).
#pragma once

#include <cstdint>

namespace platform {

// The handheld's physical memory map, as far as the engine uses it.
inline constexpr uint32_t kDisplayRegsPhys = 0xC0000000u;  // 16-bit registers
inline constexpr uint32_t kDisplayRegsSize = 0x10000u;
inline constexpr uint32_t kBlitterRegsPhys = 0xE0020000u;  // 32-bit registers
inline constexpr uint32_t kBlitterRegsSize = 0x100u;
inline constexpr uint32_t kUpperMemoryPhys = 0x2000000u;   // upper 32 MiB of RAM
inline constexpr uint32_t kUpperMemorySize = 0x2000000u;
inline constexpr uint32_t kFrameWidth = 320;
inline constexpr uint32_t kFrameHeight = 240;
inline constexpr uint32_t kFrameBytes = kFrameWidth * kFrameHeight * 2;  // RGB565
inline constexpr uint32_t kFirstFrameBufferPhys = 0x3101000u;
inline constexpr uint32_t kSecondFrameBufferPhys = 0x3381000u;

// Makes the upper memory usable. On the handheld this needs the mmuhack
// kernel module: true when its device node opens, loading the module from the
// executable's directory first when it does not.
bool LoadMmuHack();

// Opens the physical memory device; returns a handle, or -1 on failure.
int OpenPhysicalMemory();
void ClosePhysicalMemory(int handle);

// Maps size bytes at a physical address, readable, writable and shared.
// Returns null on failure. Mappings are never undone.
void* MapPhysical(int handle, uint32_t physical, uint32_t size);

// Register access by byte offset inside a block returned by MapPhysical for
// the display controller (16-bit registers) or the blitter (32-bit).
uint16_t ReadDisplayReg(void* block, uint32_t offset);
void WriteDisplayReg(void* block, uint32_t offset, uint16_t value);
uint32_t ReadBlitterReg(void* block, uint32_t offset);
void WriteBlitterReg(void* block, uint32_t offset, uint32_t value);

}  // namespace platform
