// The input is a BMP file, read from memory. A read either fails and leaves
// the image empty or gives a picture that survives writing it as a BMP file
// and reading that back by name.
#include "gfx2d/image_writer.h"
#include "gfx2d/rgba_image.h"

#include "fuzz_support.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    static const std::string copy = fuzz::ScratchPath("out.bmp");
    RgbaImage image;
    if (!image.ReadBmpFrom(fuzz::MemoryFile(data, size).Get(), "in.bmp", 0x8000FF)) {
        if (image.pixels != nullptr || image.width != 0 || image.height != 0 || image.capacity != 0) abort();
        return 0;
    }
    const int64_t count = static_cast<int64_t>(image.width) * image.height;
    if (count * 4 > image.capacity) abort();
    if (count == 0) return 0;

    // Transparent pixels go out as the default key colour and come back
    // transparent; the rest come back unchanged.
    std::vector<uint8_t> bgr(static_cast<size_t>(count) * 3);
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* p = image.pixels + i * 4;
        if (p[3] != 0 && p[3] != 255) abort();
        bgr[i * 3] = p[2], bgr[i * 3 + 1] = p[1], bgr[i * 3 + 2] = p[0];
    }
    if (!WriteBgrImageFile(copy.c_str(), bgr.data(), image.width, image.height, image.width, image.height, 1, 0)) {
        abort();
    }
    RgbaImage again;
    if (!again.ReadBmp(copy.c_str(), 0x8000FF) || again.width != image.width || again.height != image.height) abort();
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* a = image.pixels + i * 4;
        const uint8_t* b = again.pixels + i * 4;
        // Key 0 makes black the key of the writer: it comes back as the key colour.
        const bool black = a[0] == 0 && a[1] == 0 && a[2] == 0;
        if (black ? b[3] != 0 : (a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || b[3] != 255)) abort();
    }
    return 0;
}
