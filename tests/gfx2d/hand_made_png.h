// PNG files made chunk by chunk, for headers libpng would not write.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "files/files_test_util.h"

inline void PutBe32(filestest::Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

inline void PutChunk(filestest::Bytes& png, const char* type, const filestest::Bytes& data) {
    PutBe32(png, static_cast<uint32_t>(data.size()));
    filestest::Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBe32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// Signature, a header of the given fields, the rows (filter bytes included)
// compressed into one data chunk, and the end chunk.
inline filestest::Bytes HandMadePng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                                    const filestest::Bytes& rows) {
    filestest::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    filestest::Bytes ihdr;
    PutBe32(ihdr, width), PutBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
    PutChunk(png, "IHDR", ihdr);
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    filestest::Bytes idat(size);
    compress(idat.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
    idat.resize(size);
    PutChunk(png, "IDAT", idat);
    PutChunk(png, "IEND", {});
    return png;
}
