// A decoded image: RGBA bytes, rows top-down, no padding. Sprites, screens,
// font glyphs and 3D textures are built from it.
#pragma once

#include <cstdint>
#include <cstdio>

struct RgbaImage {
    RgbaImage() = default;
    RgbaImage(const RgbaImage&) = delete;
    RgbaImage& operator=(const RgbaImage&) = delete;
    ~RgbaImage();

    // Colour key: 0x00BBGGRR, or -1 for none; matching pixels become
    // transparent. Return 1 on success, 0 on failure. A failed BMP read
    // leaves the image empty; a failed PNG read leaves it as it was.
    // Files whose headers do not fit their data fail without reading past
    // it or allocating more than the data can describe.
    int32_t ReadBmp(const char* fileName, int32_t key);
    int32_t ReadPng(const char* fileName, int32_t key);
    // The same from a file already open, read from its start (left open):
    // the readers above open the named file and call these. `name` is the
    // file's name in messages.
    int32_t ReadBmpFrom(std::FILE* file, int32_t key);
    int32_t ReadPngFrom(std::FILE* file, const char* name, int32_t key);
    // Frees the buffer; width, height and capacity 0.
    void Clear();
    // Makes the image w x h with all bytes 0, keeping the buffer when its
    // capacity holds w x h x 4 bytes, else replacing it with one of exactly
    // that size. False, and the image unchanged, when the size is negative,
    // does not fit the capacity field or cannot be allocated.
    bool Resize(int32_t w, int32_t h);
    // Whether w x h pixels (neither negative) fit the capacity field; the
    // readers ask before they allocate anything for a header's sizes.
    static bool SizeFits(int64_t w, int64_t h);

    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = nullptr;  // width x height x 4 bytes: R, G, B, A
    int32_t capacity = 0;       // bytes
};
