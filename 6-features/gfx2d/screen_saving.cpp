// The screen and sprites written to BMP or PNG files.
#include <vector>

#include "device/display_device.h"
#include "gfx2d/image_writer.h"
#include "gfx2d/open_gl_rainbows.h"

namespace {

// RGB565 to B, G, R bytes.
std::vector<uint8_t> ToBgr(const SpriteRecord& s) {
    const size_t count = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    std::vector<uint8_t> out(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const uint16_t p = s.pixels[i];
        out[i * 3 + 0] = static_cast<uint8_t>((p & 0x1F) << 3);
        out[i * 3 + 1] = static_cast<uint8_t>((p >> 3) & 0xFC);
        out[i * 3 + 2] = static_cast<uint8_t>((p >> 11) << 3);
    }
    return out;
}

}  // namespace

int32_t OpenGLRainbows::WriteImageFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height,
                                       int32_t stride, int32_t rows, uint8_t topDown) {
    return WriteBgrImageFile(fileName, pixels, width, height, stride, rows, topDown, ReadBackTransparentColour());
}

int32_t OpenGLRainbows::SaveSprite(int32_t n, const char* fileName) {
    const SpriteRecord* s = Sprite(n);
    // A sprite with a size but no pixels has nothing to write.
    if (s == nullptr || !s->HasPixels()) return 0;
    const SpriteInfo& info = *Info(n);
    // The picture may be smaller than the record (render targets) but never
    // larger: the writer reads only what the record holds.
    if (info.imageWidth > s->width || info.imageHeight > s->height) return 0;
    const std::vector<uint8_t> bgr = ToBgr(*s);
    // Rows of the record's own width: the texture width is that width for
    // every sprite whose buffer matches its info.
    return WriteImageFile(fileName, bgr.data(), info.imageWidth, info.imageHeight, s->width, s->height, 1);
}

int32_t OpenGLRainbows::SaveScreen(const char* fileName) {
    SpriteRecord grab;
    grab.GrabRect(0, 0, gDisplay.width, gDisplay.height, spriteTransparentColour);
    if (!grab.HasPixels()) return 0;
    const std::vector<uint8_t> bgr = ToBgr(grab);
    return WriteImageFile(fileName, bgr.data(), screenWidth, screenHeight, grab.width, grab.height, 1);
}
