/*
 * Holds pictures as RGB565 pixels in upper memory, with one flag per row telling whether that row
 * contains the colour key, plus hasKey and blank for the whole record. CreateFromImage converts
 * decoded RGBA images, while GrabRect and GrabWholeSurface copy from the display's back buffer;
 * each of them starts with Free. Blit hands the visible part to the display's keyed or plain
 * blitter, or to the processor when an alpha mode is on, and BlitStretched scales through the row
 * helpers. The blank flag lets Blit and BlitStretched skip a record made only of the key.
 */
#include "gfx2d/sprite_record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/display_device.h"
#include "device/upper_memory.h"
#include "gfx2d/rgba_image.h"
#include "gfx2d/sprite_rows.h"
#include "gfx2d/sprite_texture.h"

namespace {

using spriterows::AllocateBuffers;
using spriterows::BlitPart;
using spriterows::ClipBlit;
using spriterows::DrawPart;
using spriterows::DrawStretched;
using spriterows::GatherColumns;
using spriterows::KeyScan;
using spriterows::ScanKey;

void ReportOutOfMemory() { std::puts("Out of memory"); }

}  // namespace

bool HasLoadableSides(const RgbaImage& image, const char* name, const char* use) {
    const int32_t w = image.width, h = image.height;
    // Each refusal prints one line, so callers can fail without printing a message of their own.
    if (w <= 0 || h <= 0) {
        std::printf("File %s has no pixels: %d x %d.\n", name, static_cast<int>(w), static_cast<int>(h));
        return false;
    }
    if (w > kMaxLoadedSide || h > kMaxLoadedSide) {
        std::printf("File %s is too large for a %s: %d x %d pixels, at most %d a side.\n", name, use,
                    static_cast<int>(w), static_cast<int>(h), static_cast<int>(kMaxLoadedSide));
        return false;
    }
    return true;
}

SpriteRecord::~SpriteRecord() { Free(); }

void SpriteRecord::Free() {
    width = height = 0;
    // The soft GL front end must never read a texture that is gone.
    ReleaseSpriteTexture(pixels);
    // The pointers are nulled afterwards, so a second Free does not release the same buffers
    // again.
    if (pixels != nullptr) UpperFree(pixels);
    if (rowFlags != nullptr) UpperFree(rowFlags);
    pixels = nullptr;
    rowFlags = nullptr;
    hasKey = 0;
    blank = 0;
}

void SpriteRecord::NoteBlank() {
    blank = 0;
    if (!hasKey || pixels == nullptr) return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    blank = std::all_of(pixels, pixels + count, [this](uint16_t p) { return p == key; }) ? 1 : 0;
}

void SpriteRecord::CreateFromImage(const RgbaImage& image, uint32_t keyColour, ImageRect* rect) {
    key = PackColour(keyColour);
    Free();
    // An empty image gives x2 = -1, and so a width of 0.
    ImageRect whole{0, 0, image.width - 1, image.height - 1};
    if (rect != nullptr) {
        // Only the far corner is clipped: a rect of {-2, 0, 5, 3} on a 4 x 4 image keeps x1 = -2
        // and becomes 6 x 4.
        rect->x2 = std::min(rect->x2, image.width - 1);
        rect->y2 = std::min(rect->y2, image.height - 1);
    } else {
        rect = &whole;
    }
    const int64_t w = int64_t{rect->x2} - rect->x1 + 1;
    const int64_t h = int64_t{rect->y2} - rect->y1 + 1;
    // A picture without pixels is reported like a failed allocation and leaves the record empty.
    if (image.pixels == nullptr || !AllocateBuffers(w, h, pixels, rowFlags)) {
        ReportOutOfMemory();
        Free();
        return;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    hasKey = 0;
    bool onlyKey = true;  // known from the values stored: the pixels are not read back
    for (int32_t row = 0; row < height; ++row) {
        const int64_t y = int64_t{rect->y1} + row;
        uint8_t rowHasKey = 0;
        uint16_t* out = pixels + static_cast<size_t>(row) * static_cast<size_t>(width);
        for (int32_t col = 0; col < width; ++col) {
            const int64_t x = int64_t{rect->x1} + col;
            // Positions outside the image (negative corners) read pixel 0.
            const bool inside = x >= 0 && y >= 0 && x < image.width && y < image.height;
            const uint8_t* p = image.pixels + (inside ? (y * image.width + x) * 4 : 0);
            uint16_t value = key;
            // Alpha 0 makes the pixel the key; any other alpha gives an opaque pixel cut down to
            // RGB565, so (255, 128, 0) gives 31 << 11 | 32 << 5 | 0 = 0xFC00.
            if (p[3] != 0) {
                value = static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
            } else {
                rowHasKey = 1;
            }
            out[col] = value;
            // Row flags follow transparent pixels only, but blank compares values, so an opaque
            // pixel whose colour packs to the key also counts toward blank.
            onlyKey &= value == key;
        }
        rowFlags[row] = rowHasKey;
        hasKey |= rowHasKey;
    }
    if (!hasKey) key = kNoKey565;
    blank = hasKey && onlyKey ? 1 : 0;
}

void SpriteRecord::GrabRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t keyColour) {
    Free();
    // The sizes are the distances between the corners, taken in either order, but the left and top
    // edges are always x1 and y1: x1 = 10 with x2 = 4 grabs 6 pixels starting at 10.
    const int64_t w = std::llabs(int64_t{x1} - x2);
    const int64_t h = std::llabs(int64_t{y1} - y2);
    width = static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
    height = static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX));
    const DisplayDevice& d = gDisplay;
    // A rectangle wholly outside the view returns here with its sizes set and no pixels.
    if (x1 + w < 0 || x1 >= d.viewWidth || y1 + h < 0 || y1 >= d.viewHeight) return;
    const bool partial = x1 < 0 || y1 < 0 || x1 + w > d.viewWidth || y1 + h > d.viewHeight;
    key = PackColour(keyColour);
    if (d.backBuffer == nullptr) return;  // no surface yet: nothing to grab
    if (!AllocateBuffers(w, h, pixels, rowFlags)) {
        ReportOutOfMemory();
        Free();
        return;
    }
    // Both the back buffer and the pixels lie in uncached memory: the
    // blitter moves the pixels, and the processor reads each copied pixel
    // once for the key.
    const uint32_t pixelsPhys = UpperToPhysical(pixels);
    const auto stride = static_cast<int32_t>(w * 2);
    // Parts outside the view are never copied, so a partial grab is first filled with the key and
    // every one of its rows is flagged.
    if (partial) gDisplay.BlitFillAt(pixelsPhys, stride, static_cast<int32_t>(w), static_cast<int32_t>(h), key);
    hasKey = partial ? 1 : 0;
    std::memset(rowFlags, hasKey, static_cast<size_t>(h));
    const int64_t colBegin = std::max<int64_t>(0, -int64_t{x1});
    // The copied span in grab coordinates: x1 = -5 with w = 20 in a 320-wide view gives columns 5
    // to 20.
    const int64_t colEnd = std::min<int64_t>(w, int64_t{d.viewWidth} - x1);
    const int64_t rowBegin = std::max<int64_t>(0, -int64_t{y1});
    const int64_t rowEnd = std::min<int64_t>(h, int64_t{d.viewHeight} - y1);
    if (colEnd <= colBegin || rowEnd <= rowBegin) {
        blank = 1;  // nothing copied (so the grab was partial): every pixel is the key
        return;
    }
    // Offsets count pixels of the full display row, shifted by the view's origin; each pixel is 2
    // bytes at the physical addresses.
    const int64_t firstSource = (d.viewY + y1 + rowBegin) * d.width + d.viewX + x1 + colBegin;
    gDisplay.BlitCopyBetween(gBackBufferPhys + static_cast<uint32_t>(firstSource * 2), d.width * 2,
                             pixelsPhys + static_cast<uint32_t>((rowBegin * w + colBegin) * 2), stride,
                             static_cast<int32_t>(colEnd - colBegin), static_cast<int32_t>(rowEnd - rowBegin));
    bool onlyKey = true;
    for (int64_t row = rowBegin; row < rowEnd; ++row) {
        const KeyScan scan = ScanKey(pixels + row * w + colBegin, colEnd - colBegin, key, onlyKey);
        if (scan.holdsKey) {
            if (!partial) rowFlags[row] = 1;
            hasKey = 1;
        }
        onlyKey &= scan.onlyKey;
    }
    if (!hasKey) key = kNoKey565;
    blank = hasKey && onlyKey ? 1 : 0;
}

void SpriteRecord::Blit(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    // Negative source corners are refused before ClipBlit fits the rest of the rectangle to the
    // view.
    if (pixels == nullptr || blank || left < 0 || top < 0) return;
    BlitPart part;
    if (!ClipBlit(width, height, x, y, left, top, right, bottom, part)) return;
    if (gDisplay.alphaMode != 0) {
        DrawPart(*this, part);
        return;
    }
    const uint32_t phys = UpperToPhysical(pixels);
    const auto cx = static_cast<int32_t>(part.column), cy = static_cast<int32_t>(part.row);
    const auto cw = static_cast<int32_t>(part.columns), ch = static_cast<int32_t>(part.rows);
    if (hasKey) {
        // The source stride is the record's full row at 2 bytes per pixel, whatever part is drawn.
        gDisplay.BlitCopyKeyed(phys, cx, cy, width * 2, part.x, part.y, cw, ch, key);
    } else {
        gDisplay.BlitCopy(phys, cx, cy, width * 2, part.x, part.y, cw, ch);
    }
}

void SpriteRecord::BlitWithProcessor(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
                                     int32_t bottom) const {
    if (pixels == nullptr || blank || left < 0 || top < 0) return;
    BlitPart part;
    if (ClipBlit(width, height, x, y, left, top, right, bottom, part)) DrawPart(*this, part);
}

void SpriteRecord::BlitStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    if (pixels == nullptr || blank) return;
    DrawStretched(width, height, x1, y1, x2, y2, hasKey, key,
                  [this](int64_t sy, int64_t first, int64_t step, int64_t n, uint16_t* line) {
                      return GatherColumns(pixels + sy * width, first, step, n, line, hasKey, key);
                  });
}

void SpriteRecord::BlitBackground() const {
    if (pixels == nullptr) return;
    // Copied without a key at the origin, cut to the smallest of the record, the display and 320 x
    // 240: a 400 x 300 record on a 320 x 240 display copies 320 x 240.
    const int32_t w = std::min({width, gDisplay.width, 320});
    const int32_t h = std::min({height, gDisplay.height, 240});
    if (w <= 0 || h <= 0) return;
    gDisplay.BlitCopy(UpperToPhysical(pixels), 0, 0, width * 2, 0, 0, w, h);
}

void SpriteRecord::MakePlaceholder() {
    RgbaImage image;
    // A 14 x 14 opaque blue square with a white cross in its middle, one stroke two pixels wide.
    // With no alpha-0 pixel, the record ends with no key. The calloc buffer belongs to the image,
    // whose destructor frees it.
    image.pixels = static_cast<uint8_t*>(std::calloc(14 * 14, 4));
    if (image.pixels == nullptr) return;
    image.width = image.height = 14;
    image.capacity = 14 * 14 * 4;
    auto set = [&](int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || x >= 14 || y < 0 || y >= 14) return;
        uint8_t* p = image.pixels + (y * 14 + x) * 4;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    };
    for (int32_t y = 0; y < 14; ++y) {
        for (int32_t x = 0; x < 14; ++x) set(x, y, 0, 0, 255);
    }
    for (int32_t i = 4; i <= 9; ++i) {
        set(i, i, 255, 255, 255);
        set(14 - i, i, 255, 255, 255);
        set(15 - i, i, 255, 255, 255);
    }
    CreateFromImage(image, 0xFFFFFFFFu, nullptr);
}

void SpriteRecord::CopyFrom(SpriteRecord& other) {
    if (&other == this) return;
    Free();
    width = other.width;
    height = other.height;
    // The buffers move rather than copy: other loses them, and its pointers are nulled before its
    // own Free so that call does not release them.
    pixels = other.pixels;
    rowFlags = other.rowFlags;
    hasKey = other.hasKey;
    blank = other.blank;
    other.pixels = nullptr;
    other.rowFlags = nullptr;
    other.Free();
}

void SpriteRecord::GrabWholeSurface() {
    Free();
    const DisplayDevice& d = gDisplay;
    // On either failure the record stays empty with sizes 0, as Free left it.
    if (d.backBuffer == nullptr || !AllocateBuffers(d.width, d.height, pixels, rowFlags)) return;
    width = d.width;
    height = d.height;
    // The processor copies the whole surface, outside the view too; the record has no key, and
    // blank stays 0 as Free set it.
    std::memcpy(pixels, d.backBuffer, static_cast<size_t>(width) * static_cast<size_t>(height) * 2u);
    std::memset(rowFlags, 0, static_cast<size_t>(height));
    hasKey = 0;
}
