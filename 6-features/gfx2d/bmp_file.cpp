// BMP reading: 8-bit (palette), 24-bit and 32-bit pictures with a core
// (12-byte) or info (40-byte) header, stored bottom-up, or top-down when an
// info header gives a negative height. The pixels start at the header's
// pixel-data offset; what lies between the headers and them is the palette
// (3-byte entries after a core header, 4-byte ones after an info header).
// The header is checked against the bytes the file holds before anything is
// allocated. A file that starts with "BM" and is refused gets one line
// saying why; any other file fails silently (it may be a PNG).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "files/file_size.h"
#include "files/le_bytes.h"
#include "files/name_resolution.h"
#include "gfx2d/rgba_image.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr int32_t kPaletteEntries = 256;

// Reads from an open file that holds `remaining` more bytes; never asks for
// more than that, so a header's sizes cannot make it read past the data.
class BoundedReader {
public:
    // A file that cannot be sized holds nothing to read.
    explicit BoundedReader(FILE* file) : file_(file), remaining_(std::max<int64_t>(FileSizeOf(file), 0)) {}
    bool Read(void* out, int64_t n) {
        if (n < 0 || n > remaining_) return false;
        if (n > 0 && std::fread(out, 1, static_cast<size_t>(n), file_) != static_cast<size_t>(n)) return false;
        remaining_ -= n;
        return true;
    }
    bool Skip(int64_t n) {
        if (n < 0 || n > remaining_ || fseeko(file_, static_cast<off_t>(n), SEEK_CUR) != 0) return false;
        remaining_ -= n;
        return true;
    }
    template <int N>
    bool Field(uint32_t& value) {
        uint8_t bytes[N];
        if (!Read(bytes, N)) return false;
        value = lebytes::Load<N>(bytes);
        return true;
    }
    int64_t Remaining() const { return remaining_; }

private:
    FILE* file_;
    int64_t remaining_;
};

struct BmpHeader {
    int32_t width = 0;
    int32_t height = 0;  // absolute value
    bool topDown = false;
    uint32_t bitsPerPixel = 0;
    int32_t paletteEntries = 0;
    uint8_t palette[kPaletteEntries * 4] = {};  // B, G, R, unused
};

// Prints "File <name> <reason>" as a line; false, for the refusals.
[[gnu::format(printf, 2, 3)]] bool Refuse(const char* name, const char* reason, ...) {
    std::printf("File %s ", name);
    va_list args;
    va_start(args, reason);
    std::vprintf(reason, args);
    va_end(args);
    std::putchar('\n');
    return false;
}

bool ReadHeader(BoundedReader& in, const char* name, BmpHeader& header) {
    uint8_t magic[2];
    if (!in.Read(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return false;
    constexpr char kCutShort[] = "is cut short inside its BMP header.";
    uint32_t ignored = 0, dataOffset = 0, headerSize = 0;
    if (!in.Field<4>(ignored) || !in.Field<2>(ignored) || !in.Field<2>(ignored) || !in.Field<4>(dataOffset) ||
        !in.Field<4>(headerSize)) {
        return Refuse(name, kCutShort);
    }
    if (headerSize != kCoreHeaderSize && headerSize != kInfoHeaderSize) {
        return Refuse(name, "has a BMP header of %lu bytes; headers of 12 and 40 bytes are supported.",
                      static_cast<unsigned long>(headerSize));
    }
    const uint32_t headersEnd = kFileHeaderSize + headerSize;
    if (dataOffset < headersEnd) {
        return Refuse(name, "has its pixel data at offset %lu, inside its headers.",
                      static_cast<unsigned long>(dataOffset));
    }

    uint32_t width = 0, height = 0, planes = 0, bits = 0;
    int64_t signedHeight = 0;
    if (headerSize == kCoreHeaderSize) {
        if (!in.Field<2>(width) || !in.Field<2>(height) || !in.Field<2>(planes) || !in.Field<2>(bits)) {
            return Refuse(name, kCutShort);
        }
        signedHeight = height;
    } else {
        if (!in.Field<4>(width) || !in.Field<4>(height) || !in.Field<2>(planes) || !in.Field<2>(bits)) {
            return Refuse(name, kCutShort);
        }
        for (int i = 0; i < 6; ++i) {
            if (!in.Field<4>(ignored)) return Refuse(name, kCutShort);
        }
        if (static_cast<int32_t>(width) < 0) {
            return Refuse(name, "has a negative width (%ld).", static_cast<long>(static_cast<int32_t>(width)));
        }
        signedHeight = static_cast<int32_t>(height);
    }
    if (bits != 8 && bits != 24 && bits != 32) {
        return Refuse(name, "has %lu bits per pixel; BMPs of 8, 24 and 32 bits are supported.",
                      static_cast<unsigned long>(bits));
    }
    header.topDown = signedHeight < 0;
    const int64_t rows = signedHeight < 0 ? -signedHeight : signedHeight;
    if (!RgbaImage::AcceptsSize(name, width, rows)) return false;
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(rows);
    header.bitsPerPixel = bits;

    // Up to the pixels: the palette, of which an index can reach only the
    // first 256 entries; the rest is passed over.
    const int64_t entryBytes = headerSize == kCoreHeaderSize ? 3 : 4;
    const int64_t gap = int64_t{dataOffset} - headersEnd;
    const int64_t kept = std::min<int64_t>(gap / entryBytes, kPaletteEntries);
    bool reached = true;
    for (int64_t i = 0; i < kept && reached; ++i) reached = in.Read(&header.palette[i * 4], entryBytes);
    if (!reached || !in.Skip(gap - kept * entryBytes)) {
        return Refuse(name, "is cut short: its pixel data would start at offset %lu.",
                      static_cast<unsigned long>(dataOffset));
    }
    header.paletteEntries = static_cast<int32_t>(kept);
    return true;
}

bool Decode(const BmpHeader& header, const char* name, const uint8_t* data, int64_t rowBytes, int32_t key,
            RgbaImage& image) {
    const int32_t w = header.width, h = header.height;
    const int32_t bytesPerPixel = static_cast<int32_t>(header.bitsPerPixel / 8);
    if (!image.Resize(w, h)) {
        RgbaImage::ReportNoMemory(name, w, h);
        return false;
    }
    if (w == 0) return true;
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* src = data + static_cast<int64_t>(header.topDown ? i : h - 1 - i) * rowBytes;
        uint8_t* out = image.pixels + static_cast<int64_t>(i) * w * 4;
        for (int32_t x = 0; x < w; ++x, src += bytesPerPixel, out += 4) {
            const uint8_t* bgr = src;
            if (bytesPerPixel == 1) {
                if (*src >= header.paletteEntries) {
                    return Refuse(name, "has a pixel of palette index %d, beyond its %ld colours.", *src,
                                  static_cast<long>(header.paletteEntries));
                }
                bgr = &header.palette[*src * 4];
            }
            const uint32_t colour = bgr[2] | static_cast<uint32_t>(bgr[1]) << 8 | static_cast<uint32_t>(bgr[0]) << 16;
            if (key != -1 && colour == static_cast<uint32_t>(key)) continue;  // stays 0, 0, 0, 0
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
            out[3] = 255;
        }
    }
    return true;
}

// Bytes per padded row and in all rows, or false (with the line saying so)
// when the rows need more than the `available` bytes after the offset. The
// sizes are within RgbaImage::kMaxPixels, so no product here overflows.
bool SizeData(const BmpHeader& header, const char* name, int64_t available, int64_t& rowBytes, int64_t& dataBytes) {
    const int64_t w = header.width, h = header.height;
    rowBytes = (static_cast<int64_t>(header.bitsPerPixel / 8) * w + 3) & ~int64_t{3};
    dataBytes = rowBytes * h;
    if (dataBytes <= available) return true;
    return Refuse(name, "is cut short: %lld x %lld pixels of %lu bits need %lld bytes, %lld follow the offset.",
                  static_cast<long long>(w), static_cast<long long>(h), static_cast<unsigned long>(header.bitsPerPixel),
                  static_cast<long long>(dataBytes), static_cast<long long>(available));
}

}  // namespace

int32_t RgbaImage::ReadBmp(const char* fileName, int32_t key) {
    char path[kNameBufferSize];
    FILE* file = GetNoCaseName4Input(fileName, path) ? OpenRegularFile(path) : nullptr;
    if (file == nullptr) {
        Clear();
        return 0;
    }
    const int32_t read = ReadBmpFrom(file, fileName, key);
    std::fclose(file);
    return read;
}

int32_t RgbaImage::ReadBmpFrom(std::FILE* file, const char* name, int32_t key) {
    BoundedReader in(file);
    BmpHeader header;
    int64_t rowBytes = 0, dataBytes = 0;
    bool ok = false;
    if (ReadHeader(in, name, header) && SizeData(header, name, in.Remaining(), rowBytes, dataBytes)) {
        // Not a vector: running out of memory fails the read, it throws nothing.
        const std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(dataBytes)]);
        if (data == nullptr) {
            RgbaImage::ReportNoMemory(name, header.width, header.height);
        } else if (!in.Read(data.get(), dataBytes)) {
            Refuse(name, "could not be read whole.");
        } else {
            ok = Decode(header, name, data.get(), rowBytes, key, *this);
        }
    }
    if (!ok) Clear();
    return ok ? 1 : 0;
}
