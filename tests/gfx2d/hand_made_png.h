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

// Signature, a header of the given fields, one data chunk holding idat (a
// zlib stream of the rows, filter bytes included), and the end chunk.
inline filestest::Bytes PngOfData(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                                  const filestest::Bytes& idat) {
    filestest::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    filestest::Bytes ihdr;
    PutBe32(ihdr, width), PutBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
    PutChunk(png, "IHDR", ihdr);
    PutChunk(png, "IDAT", idat);
    PutChunk(png, "IEND", {});
    return png;
}

// The same with the rows given, compressed here.
inline filestest::Bytes HandMadePng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                                    const filestest::Bytes& rows) {
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    filestest::Bytes idat(size);
    compress(idat.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
    idat.resize(size);
    return PngOfData(width, height, depth, colourType, idat);
}

// A whole, valid 8-bit RGBA PNG of width x height transparent black pixels,
// about a thousand times smaller than its rows: a picture bomb. Made from
// one row deflated on its own (a full flush: it refers to nothing before
// it), repeated, so it costs no more to make than a row.
inline filestest::Bytes PictureBomb(uint32_t width, uint32_t height) {
    const filestest::Bytes row(static_cast<size_t>(width) * 4 + 1, 0);  // filter byte, pixels
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    filestest::Bytes unit(deflateBound(&z, static_cast<uLong>(row.size())) + 16);
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    z.next_out = unit.data();
    z.avail_out = static_cast<uInt>(unit.size());
    deflate(&z, Z_FULL_FLUSH);
    unit.resize(z.total_out);
    deflateEnd(&z);
    // zlib header, the rows, an empty final stored block, Adler-32 of all rows.
    filestest::Bytes idat = {0x78, 0xDA};
    const uLong rowSum = adler32(adler32(0, nullptr, 0), row.data(), static_cast<uInt>(row.size()));
    uLong sum = adler32(0, nullptr, 0);
    for (uint32_t y = 0; y < height; ++y) {
        idat.insert(idat.end(), unit.begin(), unit.end());
        sum = adler32_combine(sum, rowSum, static_cast<z_off_t>(row.size()));
    }
    idat.insert(idat.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
    PutBe32(idat, static_cast<uint32_t>(sum));
    return PngOfData(width, height, 8, 6, idat);
}
