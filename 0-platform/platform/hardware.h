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

#include "platform/register_map.h"

namespace platform {

// Makes the upper memory usable. On the handheld this needs the mmuhack
// kernel module: true when its device node opens, loading the module from the
// executable's directory first when it does not.
bool LoadMmuHack();

// Whether the sound thread shares one processor with the main thread, so
// that its work can hold up the main thread's wait for the display's sync
// pulse: true on the handheld; on a PC they run side by side.
bool SoundSharesTheProcessor();

// Opens the physical memory device; returns a handle, or -1 on failure.
int OpenPhysicalMemory();
void ClosePhysicalMemory(int handle);

// Maps size bytes at a physical address, readable, writable and shared.
// Returns null on failure. Mappings are never undone.
void* MapPhysical(int handle, uint32_t physical, uint32_t size);

// Register access by byte offset inside a block returned by MapPhysical for
// the display controller (16-bit registers) or the blitter (32-bit); the
// offsets are in platform/register_map.h.
uint16_t ReadDisplayReg(void* block, uint32_t offset);
void WriteDisplayReg(void* block, uint32_t offset, uint16_t value);
uint32_t ReadBlitterReg(void* block, uint32_t offset);
void WriteBlitterReg(void* block, uint32_t offset, uint32_t value);

}  // namespace platform
