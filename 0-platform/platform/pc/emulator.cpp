#include "platform/pc/emulator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/hardware.h"
#include "platform/pc/blitter.h"
#include "platform/pc/frontend.h"
#include "platform/pc/input_emulation.h"
#include "platform/pc/module_state.h"

namespace platform::pc {
namespace {

constexpr int kMemoryHandle = 0x6D656D;  // what the emulated "open" hands out
constexpr double kFramePeriodMs = 1000.0 / 60.0;
constexpr double kBlankMs = 1.0;  // the status bit is set this long per frame

// PRESS_DEVICE_ID: up to 24 bytes of identity; shorter texts are padded with
// zero bytes.
void IdentityFromEnvironment(EmulatedI2c& i2c) {
    const char* text = EnvironmentSetting("PRESS_DEVICE_ID");
    if (text == nullptr) return;
    if (std::strlen(text) > i2c::kIdentityBytes) {
        ReportIgnoredSetting("PRESS_DEVICE_ID", text, "at most 24 bytes");
        return;
    }
    std::array<uint8_t, i2c::kIdentityBytes> id{};
    for (uint32_t i = 0; i < i2c::kIdentityBytes && text[i] != '\0'; ++i) id[i] = static_cast<uint8_t>(text[i]);
    i2c.SetIdentity(id);
}

// What was refused and not yet taken, and how many more than were kept:
// a record for whoever looks after the machine (the test support), so the
// machine's reset leaves it alone.
struct RefusalRecord {
    std::vector<std::string> kept;
    size_t dropped = 0;
    size_t printed = 0;
};

RefusalRecord& Refusals() {
    static RefusalRecord* record = new RefusalRecord;  // outlives exit-time destructors
    return *record;
}

}  // namespace

std::vector<std::string> TakeRefusals() {
    RefusalRecord& r = Refusals();
    std::vector<std::string> taken = std::move(r.kept);
    if (r.dropped != 0) taken.push_back("and " + std::to_string(r.dropped) + " more");
    r.kept.clear();
    r.dropped = 0;
    return taken;
}

void PrintTo(const RegisterWrite& write, std::ostream* out) {
    char text[48];
    std::snprintf(text, sizeof text, "%c[0x%04X]=0x%X", write.block == RegisterWrite::Block::Display ? 'D' : 'B',
                  write.offset, write.value);
    *out << text;
}

EmulatedMachine::EmulatedMachine() : shownFrame_(kFrameWidth * kFrameHeight, 0) {
    // Anonymous pages read as zero and are only committed when touched.
    // Under a memory limit the area may not be had: then it cannot be
    // mapped, the display cannot be set up and the start fails as it should.
    void* p = mmap(nullptr, kUpperMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "emulated upper memory: cannot reserve 32 MiB\n");
    } else {
        area_ = static_cast<uint8_t*>(p);
    }
    // Power-on: the environment picks the frontend, the clock and the
    // identity, once per process.
    const FrontendSettings settings = FrontendSettingsFromEnvironment();
    if (ConfigureFrontend(settings) == DisplayKind::Headless && settings.captureDir.empty() &&
        EnvironmentSetting(kInputScriptVariable) == nullptr) {
        // Otherwise nothing would tell a user why nothing shows.
        std::fprintf(stderr,
                     "headless: no window, no input script, no frame capture (docs/pc-platform.md); "
                     "Ctrl-C ends the program\n");
    }
    IdentityFromEnvironment(i2c_);
    // As on a handheld where the program may not open the memory device:
    // the display cannot be set up and the start fails.
    if (ChoiceSetting("PRESS_UPPER_MEMORY", {"present", "missing"}) == 1u) failOpen_ = true;
}

void EmulatedMachine::Reset() {
    if (area_ != nullptr && madvise(area_, kUpperMemorySize, MADV_DONTNEED) != 0) {
        std::memset(area_, 0, kUpperMemorySize);
    }
    displayRegs_ = {};
    blitterRegs_ = {};
    i2c_.Reset();
    log_.clear();
    lastVsync_ = false;
    blitErrors_ = busErrors_ = 0;
    lastBlitError_.clear();
    shownAddress_ = 0;
    shownCount_ = 0;
    std::fill(shownFrame_.begin(), shownFrame_.end(), 0);
    failOpen_ = false;
    failMapping_.reset();
}

uint8_t* EmulatedMachine::Host(uint32_t physical, uint32_t size) {
    uint64_t begin = physical;
    if (area_ == nullptr || begin < kUpperMemoryPhys || begin + size > uint64_t{kUpperMemoryPhys} + kUpperMemorySize) {
        return nullptr;
    }
    return area_ + (begin - kUpperMemoryPhys);
}

int EmulatedMachine::Open() { return failOpen_ ? -1 : kMemoryHandle; }

void* EmulatedMachine::Map(int handle, uint32_t physical, uint32_t size) {
    if (handle != kMemoryHandle || size == 0 || (failMapping_ && *failMapping_ == physical)) return nullptr;
    if (physical == kDisplayRegsPhys && size <= kDisplayRegsSize) return displayRegs_.data();
    if (physical == kBlitterRegsPhys && size <= kBlitterRegsSize) return blitterRegs_.data();
    return Host(physical, size);
}

bool EmulatedMachine::IsDisplay(void* block, uint32_t offset, uint32_t width) {
    if (block == displayRegs_.data() && offset % width == 0 && offset < kDisplayRegsSize) return true;
    ++busErrors_;
    std::fprintf(stderr, "emulated bus: no display register at %p + 0x%X\n", block, offset);
    return false;
}

bool EmulatedMachine::IsBlitter(void* block, uint32_t offset) {
    if (block == blitterRegs_.data() && offset % 4 == 0 && offset < kBlitterRegsSize) return true;
    ++busErrors_;
    std::fprintf(stderr, "emulated bus: no blitter register at %p + 0x%X\n", block, offset);
    return false;
}

uint16_t EmulatedMachine::ReadDisplay(void* block, uint32_t offset) {
    if (!IsDisplay(block, offset, 2)) return 0;
    if (offset == display::kStatus) return ReadVsync();
    if (EmulatedI2c::Handles(offset)) return i2c_.Read(offset);
    return displayRegs_[offset / 2];
}

void EmulatedMachine::WriteDisplay(void* block, uint32_t offset, uint16_t value) {
    if (!IsDisplay(block, offset, 2)) return;
    displayRegs_[offset / 2] = value;
    if (logging_) log_.push_back({RegisterWrite::Block::Display, offset, value});
    if (offset == display::kShownHigh) Latch();
    if (EmulatedI2c::Handles(offset)) i2c_.Write(offset, value);
}

uint32_t EmulatedMachine::ReadBlitter(void* block, uint32_t offset) {
    if (!IsBlitter(block, offset)) return 0;
    // Operations run to completion when started: the busy bit never shows.
    if (offset == blitter::kStart) return 0;
    return blitterRegs_[offset / 4];
}

void EmulatedMachine::WriteBlitter(void* block, uint32_t offset, uint32_t value) {
    if (!IsBlitter(block, offset)) return;
    if (logging_) log_.push_back({RegisterWrite::Block::Blitter, offset, value});
    if (offset == blitter::kStart) {
        if (value & blitter::kGo) StartBlit();
        return;
    }
    blitterRegs_[offset / 4] = value;
}

void EmulatedMachine::StartBlit() {
    std::string error = area_ != nullptr ? RunBlit(blitterRegs_.data(), area_) : "blit without the upper memory";
    if (error.empty()) return;
    ++blitErrors_;
    lastBlitError_ = error;
    Refuse(std::move(error));
}

void EmulatedMachine::Refuse(std::string what) {
    RefusalRecord& r = Refusals();
    if (r.printed < kPrintedRefusals) {
        ++r.printed;
        std::fprintf(stderr, "%s%s%s\n", kRefusalPrefix, what.c_str(),
                     r.printed == kPrintedRefusals ? " (no more are printed)" : "");
    }
    if (r.kept.size() < kKeptRefusals) {
        r.kept.push_back(std::move(what));
    } else {
        ++r.dropped;
    }
}

// The status bit is an edge the flip waits for. In virtual time it turns at
// every read, so a wait ends at once. In real time it is set for the start
// of each 60 Hz frame; a read that would see no change sleeps until the
// next one instead of letting the caller spin.
uint16_t EmulatedMachine::ReadVsync() {
    bool set = !lastVsync_;
    if (!IsVirtualClock()) {
        double phase = std::fmod(WallClockMs(), kFramePeriodMs);
        set = phase < kBlankMs;
        if (set == lastVsync_) {
            double waitMs = (set ? kBlankMs : kFramePeriodMs) - phase;
            SleepNs(static_cast<uint64_t>(waitMs * 1.0e6) + 1000u);
            set = !set;
        }
    }
    lastVsync_ = set;
    return set ? display::kVsyncBit : 0;
}

void EmulatedMachine::Latch() {
    shownAddress_ = static_cast<uint32_t>(displayRegs_[display::kShownHigh / 2]) << 16 |
                    displayRegs_[display::kShownLow / 2];
    const uint8_t* frame = Host(shownAddress_, kFrameBytes);
    ++shownCount_;
    if (frame != nullptr) {
        std::memcpy(shownFrame_.data(), frame, kFrameBytes);
    } else {
        // The handheld's display would show whatever lies there.
        std::fill(shownFrame_.begin(), shownFrame_.end(), 0);
        char text[96];
        std::snprintf(text, sizeof text, "frame %llu shown at 0x%08X: its buffer leaves the upper memory",
                      static_cast<unsigned long long>(shownCount_), shownAddress_);
        Refuse(text);
    }
    PresentFrame(shownFrame_.data(), shownCount_);
}

EmulatedMachine& Machine() {
    static EmulatedMachine* machine = new EmulatedMachine;
    return *machine;
}

void ResetEmulatorState() {
    Machine().Reset();
    Machine().SetRegisterLogging(false);
}

}  // namespace platform::pc

// The seam on the PC: everything goes to the emulated machine. Nothing here
// touches the real memory device, the mmuhack module or insmod.
namespace platform {

bool LoadMmuHack() { return true; }
bool SoundSharesTheProcessor() { return false; }
int OpenPhysicalMemory() { return pc::Machine().Open(); }
void ClosePhysicalMemory(int) {}
void* MapPhysical(int handle, uint32_t physical, uint32_t size) { return pc::Machine().Map(handle, physical, size); }
uint16_t ReadDisplayReg(void* block, uint32_t offset) { return pc::Machine().ReadDisplay(block, offset); }
void WriteDisplayReg(void* block, uint32_t offset, uint16_t value) { pc::Machine().WriteDisplay(block, offset, value); }
uint32_t ReadBlitterReg(void* block, uint32_t offset) { return pc::Machine().ReadBlitter(block, offset); }
void WriteBlitterReg(void* block, uint32_t offset, uint32_t value) {
    pc::Machine().WriteBlitter(block, offset, value);
}

}  // namespace platform
