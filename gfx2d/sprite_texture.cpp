/*
 * Points the soft GL texture state at a sprite's pixels, size and key colour, or clears texture
 * and size for null. Releasing a pixel buffer unbinds it only when that buffer is the texture
 * currently bound.
 */
#include "gfx2d/sprite_texture.h"

#include "gfx2d/sprite_record.h"
#include "softgl/soft_gl_state.h"

void BindSpriteRecordTexture(const SpriteRecord* sprite) {
    if (sprite == nullptr) {
        gSoftGl.texture = nullptr;
        gSoftGl.textureWidth = 0;
        gSoftGl.textureHeight = 0;
        return;
    }
    gSoftGl.texture = sprite->pixels;
    gSoftGl.textureWidth = sprite->width;
    gSoftGl.textureHeight = sprite->height;
    gSoftGl.colorKey = sprite->key;
    gSoftGl.colorKeyEnabled = sprite->hasKey;
}

void ReleaseSpriteTexture(const uint16_t* pixels) {
    if (pixels != nullptr && gSoftGl.texture == pixels) BindSpriteRecordTexture(nullptr);
}
