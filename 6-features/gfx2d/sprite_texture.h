// Sprites as textures of the soft GL front end: binding a sprite's pixels,
// and dropping the binding when those pixels are about to be freed, so that
// no textured draw ever reads freed memory.
#pragma once

#include <cstdint>

struct SpriteRecord;

// The sprite's pixels, size and key become the GL texture; null unbinds.
void BindSpriteRecordTexture(const SpriteRecord* sprite);
// Unbinds the GL texture when it is these pixels (called before they go).
void ReleaseSpriteTexture(const uint16_t* pixels);
