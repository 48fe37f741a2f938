// BMP reading: 8-bit (palette), 24-bit and 32-bit pictures with a core
// (12-byte) or info (40-byte) header. The header is checked against the
// bytes the file holds before anything is allocated.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "files/file_size.h"
#include "files/le_bytes.h"
#include "files/name_resolution.h"
#include "gfx2d/rgba_image.h"

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kInfoPixelStart = 54;  // file header + info header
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
    uint32_t bitsPerPixel = 0;
    int32_t paletteEntries = 0;
    uint8_t palette[kPaletteEntries * 4] = {};  // B, G, R, unused
};

bool ReadHeader(BoundedReader& in, BmpHeader& header) {
    uint8_t magic[2];
    uint32_t ignored = 0, dataOffset = 0, headerSize = 0;
    if (!in.Read(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return false;
    if (!in.Field<4>(ignored) || !in.Field<2>(ignored) || !in.Field<2>(ignored) || !in.Field<4>(dataOffset)) {
        return false;
    }
    if (!in.Field<4>(headerSize) || (headerSize != kCoreHeaderSize && headerSize != kInfoHeaderSize)) return false;
    // The pixels cannot start inside the headers.
    if (dataOffset < 14 + headerSize) return false;

    uint32_t width = 0, height = 0, planes = 0, bits = 0;
    int64_t signedHeight = 0;
    if (headerSize == kCoreHeaderSize) {
        if (!in.Field<2>(width) || !in.Field<2>(height) || !in.Field<2>(planes) || !in.Field<2>(bits)) return false;
        signedHeight = height;
    } else {
        if (!in.Field<4>(width) || !in.Field<4>(height) || !in.Field<2>(planes) || !in.Field<2>(bits)) return false;
        for (int i = 0; i < 6; ++i) {
            if (!in.Field<4>(ignored)) return false;
        }
        if (static_cast<int32_t>(width) < 0) return false;
        signedHeight = static_cast<int32_t>(height);
    }
    if (signedHeight < 0) signedHeight = -signedHeight;
    if (signedHeight > std::numeric_limits<int32_t>::max()) return false;
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(signedHeight);
    header.bitsPerPixel = bits;

    if (dataOffset > kInfoPixelStart) {
        if (headerSize == kCoreHeaderSize) {
            // 2^bits entries of B, G, R; only an 8-bit picture can have one.
            if (bits != 8) return false;
            for (int32_t i = 0; i < kPaletteEntries; ++i) {
                if (!in.Read(&header.palette[i * 4], 3)) return false;
            }
            header.paletteEntries = kPaletteEntries;
        } else {
            // Everything up to the pixels is palette; an index can reach only
            // the first 256 entries, the rest is passed over.
            const int64_t bytes = static_cast<int64_t>(dataOffset) - kInfoPixelStart;
            const int64_t kept = std::min<int64_t>(bytes / 4, kPaletteEntries);
            if (!in.Read(header.palette, kept * 4) || !in.Skip(bytes - kept * 4)) return false;
            header.paletteEntries = static_cast<int32_t>(kept);
        }
    }
    return bits == 8 || bits == 24 || bits == 32;
}

bool Decode(const BmpHeader& header, const uint8_t* data, int64_t rowBytes, int32_t key, RgbaImage& image) {
    const int32_t w = header.width, h = header.height;
    const int32_t bytesPerPixel = static_cast<int32_t>(header.bitsPerPixel / 8);
    if (!image.Resize(w, h)) return false;
    if (w == 0) return true;
    for (int32_t i = 0; i < h; ++i) {
        // Rows are stored bottom-up.
        const uint8_t* src = data + static_cast<int64_t>(h - 1 - i) * rowBytes;
        uint8_t* out = image.pixels + static_cast<int64_t>(i) * w * 4;
        for (int32_t x = 0; x < w; ++x, src += bytesPerPixel, out += 4) {
            const uint8_t* bgr = src;
            if (bytesPerPixel == 1) {
                if (*src >= header.paletteEntries) return false;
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

// Bytes per padded row and in all rows, or false when the rows need more
// than `available` bytes or the decoded image would not fit its 32-bit
// capacity. Compared by division: a header's sizes (up to 2^31 each) would
// overflow any product of them.
bool SizeData(const BmpHeader& header, int64_t available, int64_t& rowBytes, int64_t& dataBytes) {
    const int64_t w = header.width, h = header.height;
    rowBytes = (static_cast<int64_t>(header.bitsPerPixel / 8) * w + 3) & ~int64_t{3};
    if ((h > 0 && rowBytes > available / h) || !RgbaImage::SizeFits(w, h)) return false;
    dataBytes = rowBytes * h;
    return true;
}

}  // namespace

int32_t RgbaImage::ReadBmp(const char* fileName, int32_t key) {
    char path[kNameBufferSize];
    FILE* file = GetNoCaseName4Input(fileName, path) ? OpenRegularFile(path) : nullptr;
    if (file == nullptr) {
        Clear();
        return 0;
    }
    const int32_t read = ReadBmpFrom(file, key);
    std::fclose(file);
    return read;
}

int32_t RgbaImage::ReadBmpFrom(std::FILE* file, int32_t key) {
    BoundedReader in(file);
    BmpHeader header;
    int64_t rowBytes = 0, dataBytes = 0;
    bool ok = false;
    if (ReadHeader(in, header) && SizeData(header, in.Remaining(), rowBytes, dataBytes)) {
        // Not a vector: running out of memory fails the read, it throws nothing.
        const std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(dataBytes)]);
        ok = data != nullptr && in.Read(data.get(), dataBytes) && Decode(header, data.get(), rowBytes, key, *this);
    }
    if (!ok) Clear();
    return ok ? 1 : 0;
}
