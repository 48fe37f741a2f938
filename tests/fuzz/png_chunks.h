// PNG chunk check values put right, for targets whose inputs may be PNG
// files: a mutator would hardly ever get a CRC right, and libpng stops at
// the first wrong one.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace fuzz {

inline void FixPngChunkChecks(std::vector<uint8_t>& file) {
    auto loadBe32 = [](const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    };
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = loadBe32(&file[at]);
        if (length > file.size() - at - 12) break;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &file[at + 4], length + 4));
        for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

}  // namespace fuzz
