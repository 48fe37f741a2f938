/*
 * Hands a sprite record to the soft GL state as its texture, or drops pixels from it.
 */
#include "gfx2d/sprite_texture.h"

#include "gfx2d/sprite_record.h"
#include "softgl/soft_gl_state.h"

void BindSpriteRecordTexture(const SpriteRecord* sprite) {
    if (sprite == nullptr) {
        // A null sprite binds null pixels of size 0 by 0 and leaves the colour key as it was.
        GlBindTexture(nullptr, 0, 0);
        return;
    }
    GlBindTexture(sprite->pixels, sprite->width, sprite->height);
    GlSetColorKey(sprite->key, sprite->hasKey);
}

void ReleaseSpriteTexture(const uint16_t* pixels) {
    if (pixels != nullptr) GlUnbindTextureIfBound(pixels);
}
