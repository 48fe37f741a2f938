// The emulated handheld behind the PC backend of the hardware seam: one
// 32 MiB upper-memory area at its physical addresses (holding both frame
// buffers), the display controller's and the blitter's register files, the
// blitter, the vertical-sync status, the frame shown and the I2C identity
// memory. Tests reach it to reset it, observe register writes, read the
// frame shown and make parts of it fail.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/pc/i2c.h"

namespace platform::pc {

struct RegisterWrite {
    enum class Block : uint8_t { Display, Blitter };
    Block block;
    uint32_t offset;
    uint32_t value;
    bool operator==(const RegisterWrite&) const = default;
};
// Readable in test failures: "D[0x2912]=0x1000".
void PrintTo(const RegisterWrite& write, std::ostream* out);

class EmulatedMachine {
public:
    EmulatedMachine();
    EmulatedMachine(const EmulatedMachine&) = delete;
    EmulatedMachine& operator=(const EmulatedMachine&) = delete;

    // Back to power-on: memory zeroed, registers cleared, nothing shown, no
    // faults, no errors, the log emptied (logging stays as set). Mappings
    // handed out stay valid.
    void Reset();

    // Host view of size bytes of upper memory at a physical address; null
    // when the range is not wholly inside the area, and always when the area
    // could not be reserved (a memory limit), so that it cannot be mapped.
    uint8_t* Host(uint32_t physical, uint32_t size);

    // Register writes are recorded while logging is on (off by default, so a
    // long run does not grow a log).
    void SetRegisterLogging(bool on) { logging_ = on; }
    const std::vector<RegisterWrite>& RegisterLog() const { return log_; }
    void ClearRegisterLog() { log_.clear(); }
    // A stored display register, read without side effects.
    uint16_t PeekDisplayReg(uint32_t offset) const { return displayRegs_[offset / 2]; }

    // Blitter operations refused for leaving the area (or for an unknown
    // raster operation), with the last reason; each is a refusal too (below).
    uint32_t BlitErrorCount() const { return blitErrors_; }
    const std::string& LastBlitError() const { return lastBlitError_; }
    // Register accesses through a block that is not one of ours.
    uint32_t BusErrorCount() const { return busErrors_; }

    // The frame shown: the address written to the display registers is
    // latched when its high half is written, and the frame is copied then.
    uint32_t ShownAddress() const { return shownAddress_; }
    uint64_t ShownFrameCount() const { return shownCount_; }
    const uint16_t* ShownFrame() const { return shownFrame_.data(); }

    // Faults for tests.
    void FailMemoryOpen(bool fail) { failOpen_ = fail; }
    void FailMappingAt(std::optional<uint32_t> physical) { failMapping_ = physical; }
    EmulatedI2c& I2c() { return i2c_; }

    // The bus, as the seam functions use it.
    int Open();
    void* Map(int handle, uint32_t physical, uint32_t size);
    uint16_t ReadDisplay(void* block, uint32_t offset);
    void WriteDisplay(void* block, uint32_t offset, uint16_t value);
    uint32_t ReadBlitter(void* block, uint32_t offset);
    void WriteBlitter(void* block, uint32_t offset, uint32_t value);

private:
    bool IsDisplay(void* block, uint32_t offset, uint32_t width);
    bool IsBlitter(void* block, uint32_t offset);
    uint16_t ReadVsync();
    void Latch();
    void StartBlit();
    void Refuse(std::string what);

    uint8_t* area_ = nullptr;
    std::array<uint16_t, kDisplayRegsSize / 2> displayRegs_{};
    std::array<uint32_t, blitter::kRegisterWords> blitterRegs_{};
    EmulatedI2c i2c_;
    std::vector<RegisterWrite> log_;
    bool logging_ = false;
    bool lastVsync_ = false;
    uint32_t blitErrors_ = 0;
    uint32_t busErrors_ = 0;
    std::string lastBlitError_;
    uint32_t shownAddress_ = 0;
    uint64_t shownCount_ = 0;
    std::vector<uint16_t> shownFrame_;
    bool failOpen_ = false;
    std::optional<uint32_t> failMapping_;
};

// What the emulated machine refused to do where the handheld would have done
// it, on whatever memory is there (below the upper memory lies the kernel's):
// a blit whose source or destination leaves the upper memory (or whose raster
// operation it does not know), a frame shown from outside it. Each is printed
// on stderr as it happens, the line starting with kRefusalPrefix (the first
// kPrintedRefusals of a process), and kept, across resets, until taken. The
// test support fails the test during which one happened, in its own process
// or in a child it ran, unless the test takes it.
inline constexpr char kRefusalPrefix[] = "emulated machine refused: ";
inline constexpr size_t kPrintedRefusals = 10;
// What was refused since the last take, in order (the first kKeptRefusals,
// then how many more), and forgets it.
inline constexpr size_t kKeptRefusals = 50;
std::vector<std::string> TakeRefusals();

// The one machine of the process, powered on at first use (the environment
// then chooses the frontend, the clock, the identity and whether the memory
// device opens: see
// docs/pc-platform.md); never destroyed, so that exit-time destructors can
// still reach the hardware.
EmulatedMachine& Machine();

}  // namespace platform::pc
