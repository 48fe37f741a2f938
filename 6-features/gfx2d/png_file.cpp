/*
 * Reads PNG files into RgbaImage pixels and writes 4-byte B, G, R, A pixel buffers as PNG, through
 * libpng with stdio callbacks. A read opens a single module-wide reader (OpenPngReader or
 * OpenPngReaderOn), which checks the signature, the size ceilings and the pixel form, and leaves
 * the libpng structures, the file and the row geometry in the anonymous globals. ReadPngRows then
 * decodes into buffers from the caller, and ClosePngReader releases everything. TakePngRows runs
 * those last two steps and widens the 1 to 4 channel rows to 4-byte pixels, applying the colour
 * key to RGB rows only. Writing shares no state: SavePng replaces the file through SavePngTo,
 * which hands row pointers to WriteRows.
 */
#include "gfx2d/png_file.h"

#include <csetjmp>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "files/file_size.h"
#include "files/name_resolution.h"
#include "files/replace_file.h"
#include "gfx2d/module_state.h"
#include "gfx2d/rgba_image.h"

namespace {

// The one reader between OpenPngReader and ClosePngReader.
PngFile* gPngFile = nullptr;
// The libpng read structures; ReadPngRows treats a null gPngRead as no open reader.
png_structp gPngRead = nullptr;
png_infop gPngInfo = nullptr;
// Row count and bytes per row after the transformations; set only when StartPngReader succeeds,
// and used by ReadPngRows to lay out the row pointers.
int32_t gReadHeight = 0;
int32_t gReadRowBytes = 0;

}  // namespace

// A reader left open is closed.
void ResetPngFileState() { ClosePngReader(); }

namespace {

// Deflate packs at most 1032 bytes into one (a 258-byte match in two bits),
// so a file of n bytes cannot hold more than about 1032 x n bytes of rows.
constexpr int64_t kMaxDeflateRatio = 1032;

// The rows as stored must fit what the file could decompress to; checked
// before libpng allocates anything for them, by division, so that no size
// libpng lets through can overflow the comparison.
bool RowsFitFile(png_structp png, png_infop info, int64_t fileSize) {
    // Taken before png_read_update_info, so this is the row size as stored in the file, not as it
    // will be read.
    const int64_t rawRowBytes = static_cast<int64_t>(png_get_rowbytes(png, info));
    const int64_t rows = png_get_image_height(png, info);
    // The multiplication would overflow for sizes near the int64 limit, so the budget saturates
    // there instead. Example: a 100-byte file gets (100 + 1) x 1032 = 104,232 bytes.
    const int64_t budget = fileSize < std::numeric_limits<int64_t>::max() / kMaxDeflateRatio - 1
                               ? (fileSize + 1) * kMaxDeflateRatio
                               : std::numeric_limits<int64_t>::max();
    // With that budget, 1,000 rows pass when rawRowBytes - 1 <= 104, so at most 105 bytes a row.
    // rows > 0 keeps the division defined.
    return rows > 0 && rawRowBytes - 1 <= budget / rows;
}

bool WriteRows(PngFile* out, const uint8_t* pixels, int32_t width, int32_t height, png_bytep* rows) {
    static const png_color kZeroPalette[256] = {};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Any libpng error, including png_error from a failed fwrite in PngWriteCallback, jumps back
    // here. The structures are destroyed, and the file stays with the caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, PngWriteCallback, PngFlushCallback);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, kZeroPalette, 256);  // a suggested palette, all zeros
    png_write_info(png, info);
    png_set_packing(png);
    png_set_bgr(png);  // the rows hold B, G, R, A; the file gets R, G, B, A
    const size_t stride = static_cast<size_t>(width) * 4;
    // Rows lie width x 4 bytes apart in the caller's buffer: for a width of 320, row y starts at y
    // x 1280.
    for (int32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels + y * stride);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void ClosePngReader() {
    // The info structure is passed only when it was made, because StartPngReader can fail between
    // the two create calls.
    if (gPngRead != nullptr) png_destroy_read_struct(&gPngRead, gPngInfo != nullptr ? &gPngInfo : nullptr, nullptr);
    gPngRead = nullptr;
    gPngInfo = nullptr;
    if (gPngFile != nullptr) {
        // Files given to OpenPngReaderOn are not owned and stay open for their caller.
        if (gPngFile->file != nullptr && gPngFile->owned) std::fclose(gPngFile->file);
        delete gPngFile;
        gPngFile = nullptr;
    }
    gReadHeight = 0;
    gReadRowBytes = 0;
}

namespace {

// Reads the header of gPngFile's file and sets up the reading of its rows.
int32_t StartPngReader(const char* name, int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* channels) {
    // The measured size is what RowsFitFile later checks the picture's dimensions against; a
    // negative result means it could not be measured.
    if (gPngFile->file == nullptr || (gPngFile->size = FileSizeOf(gPngFile->file)) < 0) {
        ClosePngReader();
        return 0;
    }
    // The signature first: most files tried as PNG that are not (a picture
    // the BMP reader refused) fail here, before libpng allocates its state.
    png_byte signature[8];
    const size_t got = std::fread(signature, 1, sizeof signature, gPngFile->file);
    if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        // A BMP that reached this reader was refused by the BMP reader, which said why.
        if (got < 2 || signature[0] != 'B' || signature[1] != 'M') std::printf("File %s is not a PNG file.\n", name);
        ClosePngReader();
        return 0;
    }
    // The signature was read directly, not through PngReadCallback, so it is counted here.
    gPngFile->position += sizeof signature;
    gPngRead = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (gPngRead != nullptr) gPngInfo = png_create_info_struct(gPngRead);
    if (gPngInfo == nullptr) {
        ClosePngReader();
        return 0;
    }
    png_set_read_fn(gPngRead, gPngFile, PngReadCallback);
    // Tells libpng that the 8 signature bytes are already consumed, so it starts reading at the
    // next chunk.
    png_set_sig_bytes(gPngRead, sizeof signature);
    // Errors from png_read_info and the transformation set-up below land here and release the
    // reader.
    if (setjmp(png_jmpbuf(gPngRead))) {
        ClosePngReader();
        return 0;
    }
    png_read_info(gPngRead, gPngInfo);
    // Within the ceiling, the rows (at most 4 bytes a pixel once read) and
    // the image fit their 32-bit sizes too.
    if (!RgbaImage::AcceptsSize(name, png_get_image_width(gPngRead, gPngInfo),
                                png_get_image_height(gPngRead, gPngInfo))) {
        ClosePngReader();
        return 0;
    }
    if (!RowsFitFile(gPngRead, gPngInfo, gPngFile->size)) {
        std::printf("File %s is too large: %lu x %lu pixels cannot fit its %lld bytes.\n", name,
                    static_cast<unsigned long>(png_get_image_width(gPngRead, gPngInfo)),
                    static_cast<unsigned long>(png_get_image_height(gPngRead, gPngInfo)),
                    static_cast<long long>(gPngFile->size));
        ClosePngReader();
        return 0;
    }
    const int type = png_get_color_type(gPngRead, gPngInfo);
    const int depth = png_get_bit_depth(gPngRead, gPngInfo);
    // Brings every form to 8-bit channels: palettes and low-depth grey are expanded, tRNS becomes
    // an alpha channel, 16 bits are stripped, and interlaced passes are merged. For example, a
    // 2-bit palette image with tRNS is read as 4-channel RGBA.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_expand(gPngRead);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand(gPngRead);
    if (png_get_valid(gPngRead, gPngInfo, PNG_INFO_tRNS)) png_set_expand(gPngRead);
    if (depth == 16) png_set_strip_16(gPngRead);
    if (depth < 8) png_set_packing(gPngRead);
    png_set_interlace_handling(gPngRead);
    // This must follow the transformation calls, so that channels, depth and row bytes describe
    // the rows as they will be read.
    png_read_update_info(gPngRead, gPngInfo);

    const int outChannels = png_get_channels(gPngRead, gPngInfo);
    const int outDepth = png_get_bit_depth(gPngRead, gPngInfo);
    const int outType = png_get_color_type(gPngRead, gPngInfo);
    const int64_t w = png_get_image_width(gPngRead, gPngInfo);
    const int64_t h = png_get_image_height(gPngRead, gPngInfo);
    const int64_t stride = static_cast<int64_t>(png_get_rowbytes(gPngRead, gPngInfo));
    bool ok = outChannels >= 1 && outChannels <= 4;
    if (ok && outDepth != 8) {
        std::printf("File %s has bit depth %d.\n", name, outDepth);
        std::printf("Only bit depth of 8 is supported.\n");
        ok = false;
    }
    if (ok && outType != PNG_COLOR_TYPE_GRAY && outType != PNG_COLOR_TYPE_GRAY_ALPHA && outType != PNG_COLOR_TYPE_RGB &&
        outType != PNG_COLOR_TYPE_RGB_ALPHA) {
        std::printf("File %s has unsupported color type.\n", name);
        std::printf("Types GRAY, RGB and RGB_ALPHA are supported.\n");
        ok = false;
    }
    if (!ok || h == 0) {
        ClosePngReader();
        return 0;
    }
    gReadHeight = static_cast<int32_t>(h);
    gReadRowBytes = static_cast<int32_t>(stride);
    *width = static_cast<int32_t>(w);
    *height = gReadHeight;
    *rowBytes = gReadRowBytes;
    *channels = outChannels;
    return 1;
}

}  // namespace

// The new PngFile is owned, so ClosePngReader also closes its file. If the file does not open,
// StartPngReader sees a null file, closes the reader and returns 0.
int32_t OpenPngReader(const char* name, int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* channels) {
    ClosePngReader();
    gPngFile = new (std::nothrow) PngFile;
    if (gPngFile == nullptr) return 0;
    gPngFile->owned = true;
    gPngFile->file = fopen_case(gPngFile, name, "rb");
    return StartPngReader(name, width, height, rowBytes, channels);
}

// owned stays false here, so the caller's file is never closed by this reader.
int32_t OpenPngReaderOn(std::FILE* file, const char* name, int32_t* width, int32_t* height, int32_t* rowBytes,
                        int32_t* channels) {
    ClosePngReader();
    gPngFile = new (std::nothrow) PngFile;
    if (gPngFile == nullptr) return 0;
    gPngFile->file = file;
    return StartPngReader(name, width, height, rowBytes, channels);
}

// rowPointers needs gReadHeight entries, and rowBuffer needs gReadRowBytes x gReadHeight bytes. On
// a decoding error the reader stays open, so the caller must still call ClosePngReader.
int32_t ReadPngRows(uint8_t* rowBuffer, uint8_t** rowPointers) {
    if (gPngRead == nullptr) return 0;
    for (int32_t y = 0; y < gReadHeight; ++y) rowPointers[y] = rowBuffer + static_cast<size_t>(y) * gReadRowBytes;
    if (setjmp(png_jmpbuf(gPngRead))) return 0;
    png_read_image(gPngRead, rowPointers);
    return 1;
}

// A short read becomes png_error, which jumps to the active setjmp, so libpng never decodes bytes
// that were not read.
void PngReadCallback(png_structp png, png_bytep data, size_t length) {
    if (length == 0) return;
    auto* in = static_cast<PngFile*>(png_get_io_ptr(png));
    if (in == nullptr || in->file == nullptr) png_error(png, "no file to read");
    in->position += static_cast<int64_t>(length);
    if (std::fread(data, 1, length, in->file) != length) png_error(png, "read past the end of the file");
}

void PngWriteCallback(png_structp png, png_bytep data, size_t length) {
    if (length == 0) return;
    auto* out = static_cast<PngFile*>(png_get_io_ptr(png));
    if (out == nullptr || out->file == nullptr) png_error(png, "no file to write");
    if (std::fwrite(data, 1, length, out->file) != length) png_error(png, "write failed");
}

// Nothing is flushed here; the written bytes stay with the stdio file until its owner flushes or
// closes it.
void PngFlushCallback(png_structp /*png*/) {}

// rows gives WriteRows one pointer per row. The PngFile is not owned, so the file is left open.
int32_t SavePngTo(std::FILE* file, const uint8_t* pixels, int32_t width, int32_t height) {
    if (file == nullptr || pixels == nullptr || width <= 0 || height <= 0) return 0;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    PngFile out;
    out.file = file;
    return WriteRows(&out, pixels, width, height, rows.data()) ? 1 : 0;
}

// ReplaceFileContents is given a writer that reports success only when SavePngTo produced a
// complete PNG.
int32_t SavePng(const char* name, const uint8_t* pixels, int32_t width, int32_t height) {
    if (pixels == nullptr || width <= 0 || height <= 0) return 0;
    const bool ok = ReplaceFileContents(
        name, [&](std::FILE* file) { return SavePngTo(file, pixels, width, height) == 1; });
    return ok ? 1 : 0;
}

namespace {

// The rows of the open reader as the image's pixels; the reader is closed.
int32_t TakePngRows(RgbaImage& image, const char* fileName, int32_t key, int32_t w, int32_t h, int32_t rowBytes,
                    int32_t channels) {
    auto** table = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(h), sizeof(uint8_t*)));
    auto* rows = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rowBytes) * h + 72));
    const bool room = table != nullptr && rows != nullptr;
    // Decoding runs only when both allocations succeeded.
    const bool read = room && ReadPngRows(rows, table);
    // The reader is released before Resize, so the libpng structures and the file are gone before
    // the image memory is allocated.
    ClosePngReader();
    const bool ok = read && image.Resize(w, h);
    // The memory message appears when an allocation failed or Resize failed. If decoding failed
    // after the allocations succeeded, room is true and read is false, so nothing is printed here.
    if (read ? !ok : !room) RgbaImage::ReportNoMemory(fileName, w, h);
    if (ok) {
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = table[y];
            uint8_t* out = image.pixels + static_cast<size_t>(y) * w * 4;
            for (int32_t x = 0; x < w; ++x, src += channels, out += 4) {
                if (channels == 4) {
                    out[0] = src[0], out[1] = src[1], out[2] = src[2], out[3] = src[3];
                } else if (channels == 3) {
                    // The bytes arrive as R, G, B and are packed as 0x00BBGGRR to compare with the
                    // key: pure red (255, 0, 0) gives 0x000000FF. A key of -1 turns keying off.
                    const uint32_t colour = src[0] | static_cast<uint32_t>(src[1]) << 8 | static_cast<uint32_t>(src[2]) << 16;
                    if (key != -1 && colour == static_cast<uint32_t>(key)) continue;  // stays 0, 0, 0, 0
                    out[0] = src[0], out[1] = src[1], out[2] = src[2], out[3] = 255;
                } else {
                    // Grey, with alpha when it has one (its own or from a
                    // transparent grey value), like RGBA without the key.
                    out[0] = out[1] = out[2] = src[0];
                    out[3] = channels == 2 ? src[1] : 255;
                }
            }
        }
    }
    std::free(table);
    std::free(rows);
    return ok ? 1 : 0;
}

}  // namespace

// Returns 1 only when the header, the decoding and the resize all succeed.
int32_t RgbaImage::ReadPng(const char* fileName, int32_t key) {
    int32_t w = 0, h = 0, rowBytes = 0, channels = 0;
    if (!OpenPngReader(fileName, &w, &h, &rowBytes, &channels)) return 0;
    return TakePngRows(*this, fileName, key, w, h, rowBytes, channels);
}

// The same on an already open file, which is read from its current start and left open.
int32_t RgbaImage::ReadPngFrom(std::FILE* file, const char* name, int32_t key) {
    int32_t w = 0, h = 0, rowBytes = 0, channels = 0;
    if (!OpenPngReaderOn(file, name, &w, &h, &rowBytes, &channels)) return 0;
    return TakePngRows(*this, name, key, w, h, rowBytes, channels);
}
