/*
 * Expands an RGB565 frame into one packed 8-bit RGB buffer with a row pointer per line. WriteRows
 * then hands the buffer to libpng, owns the libpng structs and frees them on success or on a
 * libpng error.
 */
#include "platform/pc/png_capture.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace platform::pc {
namespace {

// Rows are expanded before libpng is entered, so nothing that needs a
// destructor lives across its longjmp.
bool WriteRows(FILE* file, png_bytepp rows, uint32_t width, uint32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error later jumps back here with setjmp returning non-zero, and the same cleanup as
    // for a missing info struct runs.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);  // capture speed matters more than size
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WriteRgb565Png(std::FILE* file, const uint16_t* pixels, uint32_t width, uint32_t height) {
    // Three bytes per pixel, with the size computed in size_t.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) {
        // Row y starts y*width*3 bytes in: at width 320, row 2 starts at byte 1920.
        rows[y] = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            Rgb888 c = ExpandRgb565(pixels[static_cast<size_t>(y) * width + x]);
            rows[y][x * 3] = c.r;
            rows[y][x * 3 + 1] = c.g;
            rows[y][x * 3 + 2] = c.b;
        }
    }
    // The file stays open for the caller.
    return WriteRows(file, rows.data(), width, height);
}

}  // namespace platform::pc
