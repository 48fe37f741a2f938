// The input is a PNG file whose chunk check values are put right first (a
// mutator would hardly ever get them right), read from memory. A read either
// fails and leaves the image as it was, or gives a picture that survives
// saving it as a PNG and reading that back, both kept in memory.
#include "gfx2d/png_file.h"
#include "gfx2d/rgba_image.h"

#include "fuzz_support.h"
#include "png_chunks.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    std::vector<uint8_t> file(data, data + size);
    fuzz::FixPngChunkChecks(file);

    RgbaImage image;
    if (!image.Resize(1, 1)) abort();
    image.pixels[0] = 42;
    if (!image.ReadPngFrom(fuzz::MemoryFile(file.data(), file.size()).Get(), "in.png", 0x8000FF)) {
        if (image.width != 1 || image.height != 1 || image.pixels[0] != 42) abort();
        return 0;
    }
    const int64_t count = static_cast<int64_t>(image.width) * image.height;
    if (count <= 0 || count * 4 > image.capacity) abort();

    std::vector<uint8_t> bgra(static_cast<size_t>(count) * 4);
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* p = image.pixels + i * 4;
        bgra[i * 4] = p[2], bgra[i * 4 + 1] = p[1], bgra[i * 4 + 2] = p[0], bgra[i * 4 + 3] = p[3];
    }
    const std::string saved =
        fuzz::WrittenBy([&](FILE* out) { return SavePngTo(out, bgra.data(), image.width, image.height) == 1; });
    RgbaImage again;
    const auto* savedBytes = reinterpret_cast<const uint8_t*>(saved.data());
    if (!again.ReadPngFrom(fuzz::MemoryFile(savedBytes, saved.size()).Get(), "out.png", -1) ||
        again.width != image.width || again.height != image.height ||
        std::memcmp(again.pixels, image.pixels, static_cast<size_t>(count) * 4) != 0) {
        abort();
    }
    return 0;
}
