#include "device/upper_memory.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "device/module_state.h"
#include "platform/hardware.h"

uint8_t* gUpperBase = nullptr;
int gMemDeviceFd = -1;
int32_t gUpperBlockTable[kUpperBlockCount];

namespace {

// A pointer as glibc's printf shows it, "(nil)" for null and "0x" and hex
// digits otherwise, so that the messages read the same with any C library
// (musl's %p prints a null as "0").
std::array<char, 24> PointerText(const void* p) {
    std::array<char, 24> text{};
    if (p == nullptr) {
        std::snprintf(text.data(), text.size(), "(nil)");
    } else {
        std::snprintf(text.data(), text.size(), "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    }
    return text;
}

struct ReservedRun {
    uint32_t first;
    int32_t length;
};
// Taken as if allocated and never freed: the frame buffers and two runs the
// system keeps for itself.
constexpr ReservedRun kReservedRuns[] = {
    {16384, 512},  // 0x3000000
    {(platform::kFirstFrameBufferPhys - platform::kUpperMemoryPhys) / kUpperBlockSize, 150},
    {(platform::kSecondFrameBufferPhys - platform::kUpperMemoryPhys) / kUpperBlockSize, 150},
    {22528, 32},  // 0x3600000
};

// p's byte offset in the area, when it lies inside it. Compared at full
// pointer width, so a far-away address never wraps into the area.
bool OffsetInArea(const void* p, uint32_t& offset) {
    if (gUpperBase == nullptr) return false;
    uintptr_t d = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(gUpperBase);
    if (d >= platform::kUpperMemorySize) return false;
    offset = static_cast<uint32_t>(d);
    return true;
}

// Every block below this one belongs to an allocation that the first-fit
// walk passes over whole, so the walk may start here and still hand out the
// lowest run that fits: fonts allocate hundreds of glyphs in a row, and a
// walk from block 0 would pass every earlier one each time. A free below it
// starts the walk from 0 again (the freed block need not be where an
// allocation starts).
uint32_t gWalkStart = 0;

}  // namespace

void ResetUpperMemoryState() {
    // Closing drops every buffer in it.
    CloseUpperMemory();
    std::fill(std::begin(gUpperBlockTable), std::end(gUpperBlockTable), 0);
    gWalkStart = 0;
}

namespace {

void* OutOfMemory() {
    std::fputs("UpperMalloc out of mem!", stdout);
    return nullptr;
}

}  // namespace

bool InitUpperMemory() {
    if (gUpperBase != nullptr) return true;
    if (!platform::LoadMmuHack()) std::puts("MMU hack failed");
    gMemDeviceFd = platform::OpenPhysicalMemory();
    if (gMemDeviceFd < 0) {
        std::puts("Upper memory: cannot open the physical memory device");
        return false;
    }
    void* base = platform::MapPhysical(gMemDeviceFd, platform::kUpperMemoryPhys, platform::kUpperMemorySize);
    if (base == nullptr) {
        std::printf("Upper memory: cannot map 32 MiB at physical 0x%08X\n", platform::kUpperMemoryPhys);
        platform::ClosePhysicalMemory(gMemDeviceFd);
        gMemDeviceFd = -1;
        return false;
    }
    gUpperBase = static_cast<uint8_t*>(base);
    std::printf("Got /dev/mem at %s\n", PointerText(base).data());
    std::memset(gUpperBlockTable, 0, sizeof gUpperBlockTable);
    for (const ReservedRun& run : kReservedRuns) gUpperBlockTable[run.first] = run.length;
    gWalkStart = 0;
    return true;
}

void CloseUpperMemory() {
    if (gUpperBase == nullptr) return;
    platform::ClosePhysicalMemory(gMemDeviceFd);
    gMemDeviceFd = -1;
    gUpperBase = nullptr;
}

void* UpperMalloc(uint32_t size) {
    if (gUpperBase == nullptr) return OutOfMemory();
    const uint32_t n = ((size - 1) >> 10) + 1;  // size 0 wraps to a request that cannot be met
    uint32_t b = gWalkStart;
    bool takenBelow = true;  // no free block met yet on this walk
    while (b < kUpperBlockCount) {
        if (gUpperBlockTable[b] != 0) {
            b += static_cast<uint32_t>(gUpperBlockTable[b]);  // pass the allocation whole
            if (takenBelow) gWalkStart = b;
            continue;
        }
        takenBelow = false;
        if (b + n > kUpperBlockCount) break;
        uint32_t k = 1;
        while (k < n && gUpperBlockTable[b + k] == 0) ++k;
        if (k == n) {
            gUpperBlockTable[b] = static_cast<int32_t>(n);
            if (b == gWalkStart) gWalkStart = b + n;
            return gUpperBase + static_cast<size_t>(b) * kUpperBlockSize;
        }
        b += k;  // the first block of the allocation in the way
    }
    return OutOfMemory();
}

void* UpperMallocZeroed(uint32_t size) {
    void* p = UpperMalloc(size);
    if (p != nullptr) std::memset(p, 0, size);
    return p;
}

void UpperFree(void* p) {
    uint32_t d = 0;
    if (!OffsetInArea(p, d)) {
        std::fprintf(stderr, "UpperFree of not UpperMalloced mem: %s\n", PointerText(p).data());
        return;
    }
    if (d % kUpperBlockSize != 0) std::fprintf(stderr, "delete error: %s\n", PointerText(p).data());
    gUpperBlockTable[d >> 10] = 0;
    if ((d >> 10) < gWalkStart) gWalkStart = 0;
}

int32_t GetUpperSize(void* p) {
    uint32_t d = 0;
    if (!OffsetInArea(p, d)) {
        std::fprintf(stderr, "GetUpperSize of not UpperMalloced mem: %s\n", PointerText(p).data());
        return -1;
    }
    return gUpperBlockTable[d >> 10] * static_cast<int32_t>(kUpperBlockSize);
}

uint32_t UpperToPhysical(const void* p) {
    uintptr_t d = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(gUpperBase);
    return static_cast<uint32_t>(d) + platform::kUpperMemoryPhys;
}
