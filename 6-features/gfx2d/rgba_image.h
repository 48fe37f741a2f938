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
    // it or allocating more than the data can describe. Every refusal of a
    // file of the reader's own kind prints one line naming the file and the
    // reason; a file of the other kind fails the BMP reader silently, and a
    // BMP the PNG reader too (the BMP reader, always tried first, has spoken).
    int32_t ReadBmp(const char* fileName, int32_t key);
    int32_t ReadPng(const char* fileName, int32_t key);
    // The same from a file already open, read from its start (left open):
    // the readers above open the named file and call these. `name` is the
    // file's name in messages.
    int32_t ReadBmpFrom(std::FILE* file, const char* name, int32_t key);
    int32_t ReadPngFrom(std::FILE* file, const char* name, int32_t key);
    // Frees the buffer; width, height and capacity 0.
    void Clear();
    // Makes the image w x h with all bytes 0, keeping the buffer when its
    // capacity holds w x h x 4 bytes, else replacing it with one of exactly
    // that size. False, and the image unchanged, when the size is negative,
    // does not fit the capacity field or cannot be allocated.
    bool Resize(int32_t w, int32_t h);
    // Whether w x h pixels (neither negative) fit the capacity field.
    static bool SizeFits(int64_t w, int64_t h);

    // The most pixels a picture file may have. Decoding holds the rows as
    // read and the RGBA image together, up to 8 bytes a pixel: beyond this
    // they would fill the whole 64 MiB of the handheld, so no such picture
    // could ever be shown there. 4096 x 2048; the games show 320 x 240.
    static constexpr int64_t kMaxPixels = int64_t{64} * 1024 * 1024 / 8;
    // Whether the readers may decode a w x h picture: no side negative,
    // neither side nor their product above kMaxPixels. Otherwise prints
    // "File %s is too large: ..." with name and the sizes, and false. The
    // readers ask before they allocate anything for a header's sizes.
    static bool AcceptsSize(const char* name, int64_t w, int64_t h);
    // The line of a read that found no memory for its w x h pixels.
    static void ReportNoMemory(const char* name, int64_t w, int64_t h);

    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = nullptr;  // width x height x 4 bytes: R, G, B, A
    int32_t capacity = 0;       // bytes
};
