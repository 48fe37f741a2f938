// Loading image files into sprite slots, screens and fonts, and the loading
// commands.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "device/display_device.h"
#include "files/archive.h"
#include "gfx2d/commands_2d.h"
#include "gfx2d/open_gl_rainbows.h"
#include "gfx2d/rgba_image.h"
#include "runtime/int_math.h"

namespace {

// BMP first, then PNG. Pictures larger than a sprite's 16-bit sizes are
// refused, with a line saying so: their sizes could not be recorded.
bool Decode(RgbaImage& image, const char* path, uint32_t key, const char* use) {
    if (!image.ReadBmp(path, static_cast<int32_t>(key)) && !image.ReadPng(path, static_cast<int32_t>(key))) return false;
    return HasLoadableSides(image, path, use);
}

// The command's file name resolved through the data archive into a buffer of
// its own (the caller's string is left as it is). An empty name is "".
bool Resolve(const DynString& file, char (&path)[kNameBufferSize]) {
    return gDataArchive != nullptr && gDataArchive->ResolveDataFile(file.CStr(), path) != 0;
}

void LoadSpriteCommand(const DynString& file, double n, uint32_t key, bool quiet) {
    if (gScreen == nullptr) return;
    const int32_t slot = intmath::ToInt32(n);
    gScreen->FreeSprite(slot);
    char path[kNameBufferSize];
    if (!Resolve(file, path)) {
        if (!quiet) std::printf("LOADSPRITE: failed to open file: %s\n", file.CStr());
        return;
    }
    gScreen->LoadSprite(slot, path, key);
}

}  // namespace

int32_t OpenGLRainbows::LoadSprite(int32_t n, const char* path, uint32_t keyColour) {
    SpriteRecord* sprite = Sprite(n);
    if (sprite == nullptr) return 0;
    ResetSpriteInfo(n);
    sprite->Free();
    RgbaImage image;
    if (!Decode(image, path, keyColour, "sprite")) return 0;
    sprite->CreateFromImage(image, keyColour, nullptr);
    SpriteInfo* info = Info(n);
    info->imageWidth = info->textureWidth = static_cast<int16_t>(image.width);
    info->imageHeight = info->textureHeight = static_cast<int16_t>(image.height);
    return 1;
}

int32_t OpenGLRainbows::LoadScreen(int32_t n, const char* path) {
    SpriteRecord* screen = Screen(n);
    if (screen == nullptr) return 0;
    // No colour key: only pixels transparent in the file itself become keys.
    RgbaImage image;
    if (!Decode(image, path, 0xFFFFFFFFu, "screen")) return 0;  // the screen keeps what it held
    screen->CreateFromImage(image, 0xFFFFFFFFu, nullptr);
    return 1;
}

int32_t OpenGLRainbows::LoadFont(int32_t n, const char* path) {
    FontRecord* font = Font(n);
    return font != nullptr ? font->LoadFile(path, static_cast<int32_t>(fontTransparentColour)) : 0;
}

void LOADSPRITE(const DynString& file, double n) {
    if (gScreen == nullptr) return;
    LoadSpriteCommand(file, n, gScreen->spriteTransparentColour, false);
}

void CmdTryLoadSprite(const DynString& file, double n) { LoadSpriteCommand(file, n, kDefaultTransparentColour, true); }

void CmdLoadAnimSprite(const DynString& file, double n, double frameWidth, double frameHeight) {
    if (gScreen == nullptr) return;
    LOADSPRITE(file, n);
    const int32_t slot = intmath::ToInt32(n);
    const SpriteRecord* sprite = gScreen->Sprite(slot);
    if (sprite != nullptr && sprite->width > 0) {
        gScreen->SetSpriteFrameSize(slot, intmath::ToInt32(frameWidth), intmath::ToInt32(frameHeight));
    }
}

void CmdLoadFont(const DynString& file, double n) {
    if (gScreen == nullptr) return;
    const int32_t slot = std::clamp(intmath::ToInt32(n), 0, kFontSlotCount - 1);
    gCurrentFont = slot;
    char path[kNameBufferSize];
    if (Resolve(file, path) && gScreen->LoadFont(slot, path) != 0) return;
    gScreen->InstallBuiltinFont(slot);
}

void Loadbmp(const DynString& file) {
    if (gScreen == nullptr) return;
    std::puts("Loadbmp");
    std::puts("Cratepaking");
    char path[kNameBufferSize];
    if (!Resolve(file, path)) {
        std::puts("failed");
    } else {
        std::puts("OK?");
        if (gScreen->LoadScreen(0, path) != 0) {
            gScreen->DrawScreen(0);
            return;
        }
    }
    gScreen->FreeScreen(0);
    gDisplay.ClearBackBuffer();
}
