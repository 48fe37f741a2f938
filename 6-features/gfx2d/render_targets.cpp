// Drawing into a sprite: there is no off-screen surface, so a target is
// drawn on the back buffer itself, in a viewport of its size at the
// top-left corner; the screen area underneath is kept in a scratch slot and
// put back when the target ends.
#include "device/display_device.h"
#include "gfx2d/open_gl_rainbows.h"
#include "gfx2d/rgba_image.h"

namespace {

bool ValidTarget(int32_t t) { return static_cast<uint32_t>(t) < static_cast<uint32_t>(kRenderTargetCount); }

int32_t PowerOfTwoAtLeast(int32_t v) {
    int32_t p = 2;
    while (v > p && p < (1 << 14)) p *= 2;
    return p;
}

}  // namespace

void OpenGLRainbows::CreateRenderTarget(int32_t t, int32_t n, int32_t w, int32_t h) {
    if (!ValidTarget(t)) return;
    SpriteRecord* sprite = Sprite(n);
    if (sprite == nullptr) return;
    const int32_t tw = PowerOfTwoAtLeast(w);
    const int32_t th = PowerOfTwoAtLeast(h);
    FreeSprite(n);
    RgbaImage image;
    image.Resize(tw, th);  // all transparent: every pixel becomes the key
    sprite->CreateFromImage(image, spriteTransparentColour, nullptr);
    renderTargets[t].sprite = n;
    SpriteInfo* info = Info(n);
    info->imageWidth = static_cast<int16_t>(w);
    info->imageHeight = static_cast<int16_t>(h);
    info->textureWidth = static_cast<int16_t>(tw);
    info->textureHeight = static_cast<int16_t>(th);
}

void OpenGLRainbows::BeginRenderTarget(int32_t t) {
    if (!ValidTarget(t)) return;
    if (activeRenderTarget >= 0) EndRenderTarget();
    activeRenderTarget = t;
    const int32_t n = renderTargets[t].sprite;
    const SpriteInfo* info = Info(n);
    const int32_t iw = info != nullptr ? info->imageWidth : 0;
    const int32_t ih = info != nullptr ? info->imageHeight : 0;
    SetViewport(0, 0, iw, ih);
    GrabSprite(kRenderTargetScratchSlot, 0, 0, iw, ih);
    gDisplay.FillRect(0, 0, iw, ih, PackColour(spriteTransparentColour));
    DrawSprite(n, 0.0f, 0.0f);
}

void OpenGLRainbows::EndRenderTarget() {
    if (ValidTarget(activeRenderTarget)) {
        const int32_t n = renderTargets[activeRenderTarget].sprite;
        const SpriteInfo* info = Info(n);
        if (info != nullptr) {
            GrabSprite(n, 0, 0, info->imageWidth, info->imageHeight);
            gDisplay.FillRect(0, 0, info->textureWidth, info->textureHeight, 0);
            DrawSprite(kRenderTargetScratchSlot, 0.0f, 0.0f);
        }
    }
    SetViewport(0, 0, 0, 0);
    activeRenderTarget = -1;
}
