#include "platform/pc/blitter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/hardware.h"

namespace platform::pc {

using namespace blitter;

namespace {

// The register at a byte offset.
uint32_t Reg(const uint32_t* regs, uint32_t offset) { return regs[offset / 4]; }

struct Surface {
    int64_t start;   // physical address of the first pixel
    int64_t stride;  // bytes, may be negative
};

Surface Locate(uint32_t address, uint32_t control, uint32_t stride) {
    return {static_cast<int64_t>(address & ~3u) + ((control & kOddPixel) ? 2 : 0),
            static_cast<int64_t>(static_cast<int32_t>(stride))};
}

// Rows lie on a line, so the first and the last decide.
bool RowsInside(const Surface& s, uint32_t w, uint32_t h) {
    const int64_t lo = kUpperMemoryPhys;
    const int64_t hi = lo + kUpperMemorySize;
    for (int64_t row : {int64_t{0}, static_cast<int64_t>(h) - 1}) {
        int64_t begin = s.start + row * s.stride;
        if (begin < lo || begin + static_cast<int64_t>(w) * 2 > hi) return false;
    }
    return true;
}

// The operation as a reader of a refusal wants it: what it is, its size,
// where it reads and writes.
std::string Describe(uint32_t command, uint32_t w, uint32_t h, const Surface& dst, const Surface* src) {
    char text[200];
    const uint8_t rop = static_cast<uint8_t>(command & 0xFF);
    int n = 0;
    if (rop == kRopPattern) {
        n = std::snprintf(text, sizeof text, "blit fill of %ux%u", w, h);
    } else if (rop == kRopSource && (command & kKeyEnable) != 0) {
        n = std::snprintf(text, sizeof text, "blit keyed copy (key 0x%04X) of %ux%u", command >> 16, w, h);
    } else if (rop == kRopSource) {
        n = std::snprintf(text, sizeof text, "blit copy of %ux%u", w, h);
    } else {
        n = std::snprintf(text, sizeof text, "blit with raster operation 0x%02X of %ux%u", rop, w, h);
    }
    if (src != nullptr && n > 0 && static_cast<size_t>(n) < sizeof text) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " from 0x%08llX (stride %lld)",
                           static_cast<unsigned long long>(src->start), static_cast<long long>(src->stride));
    }
    if (n > 0 && static_cast<size_t>(n) < sizeof text) {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " to 0x%08llX (stride %lld)",
                      static_cast<unsigned long long>(dst.start), static_cast<long long>(dst.stride));
    }
    return text;
}

uint16_t* Row(uint8_t* area, const Surface& s, uint32_t row) {
    int64_t offset = s.start - kUpperMemoryPhys + static_cast<int64_t>(row) * s.stride;
    return reinterpret_cast<uint16_t*>(area + offset);
}

// Source pixels equal to the key leave the destination alone. Rows that do
// not overlap are merged without branches, which the compiler turns into
// vector compares and selects; overlapping rows go pixel by pixel, in the
// order the hardware reads them.
__attribute__((optimize("O3"))) void MergeRowKeyed(uint16_t* __restrict d, const uint16_t* __restrict s, uint32_t w,
                                                     uint16_t key) {
    for (uint32_t x = 0; x < w; ++x) d[x] = s[x] == key ? d[x] : s[x];
}

// Whole vector stores: every clear of the screen fills 76,800 pixels.
__attribute__((optimize("O3"))) void FillRow(uint16_t* __restrict d, uint32_t w, uint16_t colour) {
    for (uint32_t x = 0; x < w; ++x) d[x] = colour;
}

void CopyRowKeyed(uint16_t* d, const uint16_t* s, uint32_t w, uint16_t key) {
    if (d + w <= s || s + w <= d) {
        MergeRowKeyed(d, s, w, key);
        return;
    }
    for (uint32_t x = 0; x < w; ++x) {
        if (s[x] != key) d[x] = s[x];
    }
}

}  // namespace

std::string RunBlit(const uint32_t* regs, uint8_t* area) {
    const uint32_t command = Reg(regs, kCommand);
    const uint8_t rop = static_cast<uint8_t>(command & 0xFF);
    const uint32_t w = Reg(regs, kSize) & 0xFFFF;
    const uint32_t h = Reg(regs, kSize) >> 16;
    if (rop == kRopDestination || w == 0 || h == 0) return {};
    const Surface dst = Locate(Reg(regs, kDstAddress), Reg(regs, kDstControl), Reg(regs, kDstStride));
    const Surface src = Locate(Reg(regs, kSrcAddress), Reg(regs, kSrcControl), Reg(regs, kSrcStride));
    const Surface* reads = rop == kRopSource ? &src : nullptr;
    if (rop != kRopPattern && rop != kRopSource) {
        return Describe(command, w, h, dst, nullptr) + ": a raster operation the emulation does not know";
    }
    if (!RowsInside(dst, w, h)) return Describe(command, w, h, dst, reads) + ": the destination leaves the upper memory";

    if (rop == kRopPattern) {
        const uint16_t colour = static_cast<uint16_t>(Reg(regs, kForeground));
        for (uint32_t y = 0; y < h; ++y) FillRow(Row(area, dst, y), w, colour);
        return {};
    }

    if (!RowsInside(src, w, h)) return Describe(command, w, h, dst, reads) + ": the source leaves the upper memory";
    if ((command & kKeyEnable) == 0) {
        for (uint32_t y = 0; y < h; ++y) std::memmove(Row(area, dst, y), Row(area, src, y), w * 2u);
        return {};
    }
    const uint16_t key = static_cast<uint16_t>(command >> 16);
    for (uint32_t y = 0; y < h; ++y) CopyRowKeyed(Row(area, dst, y), Row(area, src, y), w, key);
    return {};
}

}  // namespace platform::pc
