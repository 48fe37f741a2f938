/*
 * Copies the screen into sprite and screen slots, and empties those slots again. A grabbed
 * sprite's info takes the requested width and height as both its image size and its texture size.
 */
#include <algorithm>

#include "device/display_device.h"
#include "gfx2d/open_gl_rainbows.h"

int32_t OpenGLRainbows::GrabSprite(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
    SpriteRecord* s = Sprite(n);
    if (s == nullptr) return 1;
    // The far corner is summed in 64 bits and clamped: x = INT32_MAX - 5 with w = 10 gives
    // INT32_MAX instead of a wrapped value.
    auto end = [](int32_t from, int32_t size) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{from} + size, INT32_MIN, INT32_MAX));
    };
    s->GrabRect(x, y, end(x, w), end(y, h), spriteTransparentColour);
    SpriteInfo* info = Info(n);
    info->textureWidth = info->imageWidth = static_cast<int16_t>(w);
    info->textureHeight = info->imageHeight = static_cast<int16_t>(h);
    return 1;
}

void OpenGLRainbows::GrabScreen(int32_t n) {
    SpriteRecord* s = Screen(n);
    if (s != nullptr) s->GrabRect(0, 0, gDisplay.width, gDisplay.height, spriteTransparentColour);
}

void OpenGLRainbows::FreeSprite(int32_t n) {
    SpriteRecord* s = Sprite(n);
    if (s == nullptr) return;
    ResetSpriteInfo(n);
    s->Free();
}

void OpenGLRainbows::FreeScreen(int32_t n) {
    SpriteRecord* s = Screen(n);
    if (s != nullptr) s->Free();
}
