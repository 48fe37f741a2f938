/*
 * Writes a 24-bit B, G, R pixel source as a PNG or BMP file, chosen by the name's ending.
 * WriteBgrImageFile checks the sizes, splits the key colour into bytes and hands off to one
 * branch. The PNG branch builds a 4-byte-per-pixel buffer for SavePng; the BMP branch streams
 * padded rows through ReplaceFileContents.
 */
#include "gfx2d/image_writer.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "files/le_bytes.h"
#include "files/name_resolution.h"
#include "files/replace_file.h"
#include "gfx2d/png_file.h"

namespace {

struct Key {
    uint8_t b, g, r;
    // Compared in the source's byte order: blue, green, red.
    bool Matches(const uint8_t* bgr) const { return bgr[0] == b && bgr[1] == g && bgr[2] == r; }
};

int32_t WritePngBranch(const char* name, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                       int32_t rows, int32_t topDown, Key key) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int32_t k = 0; k < height; ++k) {
        // With rows = 10, height = 8 and a top-down source, output row 0 reads source row 2. A
        // bottom-up source's row k becomes output row height - 1 - k.
        const int32_t sourceRow = topDown ? k + rows - height : k;
        const int32_t outRow = topDown ? k : height - 1 - k;
        const uint8_t* src = pixels + static_cast<size_t>(sourceRow) * stride * 3;
        uint8_t* dst = out.data() + static_cast<size_t>(outRow) * width * 4;
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 4) {
            if (key.Matches(src)) {
                dst[0] = 255, dst[1] = 0, dst[2] = 0, dst[3] = 0;
            } else {
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
            }
        }
    }
    return SavePng(name, out.data(), width, height);
}

int32_t WriteBmpBranch(const char* name, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                       int32_t topDown, Key key) {
    // Rows pad to 4 bytes: width 5 takes 15 bytes, stored as (15 + 3) & ~3 = 16.
    const uint32_t rowBytes = (3 * static_cast<uint32_t>(width) + 3) & ~3u;
    uint8_t header[54] = {'B', 'M'};
    // The 54-byte header is the 14-byte file header plus the 40-byte info header; the total size
    // counts padded rows.
    lebytes::Store32(header + 2, rowBytes * static_cast<uint32_t>(height) + 54);
    lebytes::Store32(header + 10, 54);
    lebytes::Store32(header + 14, 40);
    lebytes::Store32(header + 18, static_cast<uint32_t>(width));
    lebytes::Store32(header + 22, static_cast<uint32_t>(height));
    lebytes::Store<2>(header + 26, 1);
    lebytes::Store<2>(header + 28, 24);
    lebytes::Store32(header + 38, 10000);  // pixels per metre
    lebytes::Store32(header + 42, 10000);

    std::vector<uint8_t> row(rowBytes, 0);
    const bool ok = ReplaceFileContents(name, [&](std::FILE* file) {
        bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
        // A picture of width 0 has rowBytes 0 and gets the header alone.
        for (int32_t k = 0; written && rowBytes > 0 && k < height; ++k) {
            // BMP rows run bottom-up, so a top-down source is read in reverse from its first
            // height rows.
            const int32_t sourceRow = topDown ? height - 1 - k : k;
            const uint8_t* src = pixels + static_cast<size_t>(sourceRow) * stride * 3;
            for (int32_t x = 0; x < width; ++x, src += 3) {
                uint8_t* dst = &row[static_cast<size_t>(x) * 3];
                if (key.Matches(src)) {
                    dst[0] = 0x80, dst[1] = 0x00, dst[2] = 0xFF;  // the default transparent colour
                } else {
                    dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
                }
            }
            written = std::fwrite(row.data(), 1, rowBytes, file) == rowBytes;
        }
        return written;
    });
    return ok ? 1 : 0;
}

}  // namespace

bool IsPngFileName(const char* name) {
    const size_t length = std::strlen(name);
    // ".png" alone has length 4, so it is written as BMP.
    return length > 4 && EqualsIgnoringAsciiCase(name + length - 4, 4, ".png", 4);
}

int32_t WriteBgrImageFile(const char* name, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                          int32_t rows, int32_t topDown, uint32_t keyColour) {
    // The source must hold every pixel read, and the file sizes must fit
    // their 32-bit fields.
    if (pixels == nullptr || width < 0 || height < 0 || stride < width || rows < height) return 0;
    // Checked in 64-bit arithmetic, so the size of a huge picture cannot wrap before the
    // comparison.
    if (static_cast<int64_t>(width) * height * 4 + 54 > std::numeric_limits<int32_t>::max()) return 0;
    // From 0xRRGGBB00: bits 8..15 are blue, 16..23 green, 24..31 red.
    const Key key{static_cast<uint8_t>(keyColour >> 8), static_cast<uint8_t>(keyColour >> 16),
                  static_cast<uint8_t>(keyColour >> 24)};
    if (IsPngFileName(name)) return WritePngBranch(name, pixels, width, height, stride, rows, topDown, key);
    return WriteBmpBranch(name, pixels, width, height, stride, topDown, key);
}
