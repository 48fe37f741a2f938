#include "gfx2d/sprite_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/display_device.h"
#include "device/upper_memory.h"
#include "gfx2d/rgba_image.h"
#include "gfx2d/sprite_texture.h"

namespace {

// Larger buffers than the upper memory can hold fail before any size
// arithmetic can wrap.
constexpr uint64_t kMaxBufferBytes = uint64_t{kUpperBlockSize} * kUpperBlockCount;

// Pixels and row flags for w x h, or false with both null.
bool AllocateBuffers(int64_t w, int64_t h, uint16_t*& pixels, uint8_t*& rowFlags) {
    pixels = nullptr;
    rowFlags = nullptr;
    if (w <= 0 || h <= 0) return false;
    const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 2u;
    if (bytes > kMaxBufferBytes) return false;
    pixels = static_cast<uint16_t*>(UpperMalloc(static_cast<uint32_t>(bytes)));
    rowFlags = static_cast<uint8_t*>(UpperMalloc(static_cast<uint32_t>(h)));
    if (pixels == nullptr || rowFlags == nullptr) {
        if (pixels != nullptr) UpperFree(pixels);
        if (rowFlags != nullptr) UpperFree(rowFlags);
        pixels = nullptr;
        rowFlags = nullptr;
        return false;
    }
    return true;
}

void ReportOutOfMemory() { std::puts("Out of memory"); }

// The blending writers' arithmetic on a whole row, with the same results as
// a call of the writer per pixel. Written per channel, without branches and
// in 16-bit steps so that the compiler turns each loop into vector code:
// with the channel taken down to its own bits, every product and sum fits
// 16 bits (red (r << 11) x a >> 8 is exactly r x a << 3, green
// (g << 5) x a >> 8 is g x a >> 3). The source (a sprite or a gathered row)
// never overlaps the back buffer.
using U16 = uint16_t;

// WritePixelAlpha: source weight a = -mode, destination weight b = 256 + mode.
__attribute__((optimize("O3"))) void BlendRowAlpha(U16* __restrict dst, const U16* __restrict src, int64_t n,
                                                     U16 a, U16 b, bool skipKey, U16 key) {
    for (int64_t i = 0; i < n; ++i) {
        const U16 s = src[i], d = dst[i];
        const U16 red = U16(U16(U16(U16(s >> 11) * a) << 3) + U16(U16(U16(d >> 11) * b) << 3)) & 0xF800;
        const U16 green = U16(U16(U16(U16((s >> 5) & 63) * a) >> 3) + U16(U16(U16((d >> 5) & 63) * b) >> 3)) & 0x07E0;
        const U16 blue = U16(U16(U16(U16(s & 31) * a) >> 8) + U16(U16(U16(d & 31) * b) >> 8)) & 0x001F;
        dst[i] = skipKey && s == key ? d : U16(red | green | blue);
    }
}

// WritePixelAdditive with amount m: each channel saturates at its mask.
// Red is summed in units of 8 so that it fits.
__attribute__((optimize("O3"))) void BlendRowAdditive(U16* __restrict dst, const U16* __restrict src, int64_t n,
                                                        U16 m, bool skipKey, U16 key) {
    for (int64_t i = 0; i < n; ++i) {
        const U16 s = src[i], d = dst[i];
        const U16 red8 = U16(U16(U16(d >> 11) << 8) + U16(U16(s >> 11) * m));
        const U16 green = U16(U16(d & 0x07E0) + U16(U16(U16((s >> 5) & 63) * m) >> 3));
        const U16 blue = U16(U16(d & 31) + U16(U16(U16(s & 31) * m) >> 8));
        const U16 out = U16((red8 > 0x1F00 ? U16(0xF800) : U16(U16(red8 << 3) & 0xF800)) |
                            (green > 0x07E0 ? U16(0x07E0) : U16(green & 0x07E0)) | (blue > 31 ? U16(31) : blue));
        dst[i] = skipKey && s == key ? d : out;
    }
}

// Plain copy of a row, key pixels left out when skipKey; no branches, so
// that it becomes vector code.
__attribute__((optimize("O3"))) void StoreRow(U16* __restrict dst, const U16* __restrict src, int64_t n,
                                                bool skipKey, U16 key) {
    if (!skipKey) {
        std::memcpy(dst, src, static_cast<size_t>(n) * 2u);
        return;
    }
    for (int64_t i = 0; i < n; ++i) dst[i] = src[i] == key ? dst[i] : src[i];
}

// Copies a row and tells whether it holds the key; without branches, so that
// the compiler turns it into vector code.
__attribute__((optimize("O3"))) bool CopyRowFindingKey(U16* __restrict dst, const U16* __restrict src, int64_t n,
                                                        U16 key) {
    U16 found = 0;
    for (int64_t i = 0; i < n; ++i) {
        dst[i] = src[i];
        found |= U16(src[i] == key);
    }
    return found != 0;
}

// One row through the current writer: n pixels, those equal to key left
// out when skipKey.
void WriteRow(uint16_t* dst, const uint16_t* src, int64_t n, bool skipKey, uint16_t key) {
    const int32_t mode = gDisplay.alphaMode;
    const PixelWriter write = gDisplay.writer;
    if (write == WritePixelAlpha) {
        BlendRowAlpha(dst, src, n, static_cast<U16>(-mode), static_cast<U16>(256 + mode), skipKey, key);
    } else if (write == WritePixelAdditive) {
        BlendRowAdditive(dst, src, n, static_cast<U16>(mode), skipKey, key);
    } else {
        for (int64_t i = 0; i < n; ++i) {
            if (!(skipKey && src[i] == key)) write(dst + i, src[i]);
        }
    }
}

}  // namespace

SpriteRecord::~SpriteRecord() { Free(); }

void SpriteRecord::Free() {
    width = height = 0;
    // The soft GL front end must never read a texture that is gone.
    ReleaseSpriteTexture(pixels);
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
    ImageRect whole{0, 0, image.width - 1, image.height - 1};
    if (rect != nullptr) {
        rect->x2 = std::min(rect->x2, image.width - 1);
        rect->y2 = std::min(rect->y2, image.height - 1);
    } else {
        rect = &whole;
    }
    const int64_t w = int64_t{rect->x2} - rect->x1 + 1;
    const int64_t h = int64_t{rect->y2} - rect->y1 + 1;
    if (image.pixels == nullptr || !AllocateBuffers(w, h, pixels, rowFlags)) {
        ReportOutOfMemory();
        Free();
        return;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    hasKey = 0;
    for (int32_t row = 0; row < height; ++row) {
        const int64_t y = int64_t{rect->y1} + row;
        uint8_t rowHasKey = 0;
        uint16_t* out = pixels + static_cast<size_t>(row) * static_cast<size_t>(width);
        for (int32_t col = 0; col < width; ++col) {
            const int64_t x = int64_t{rect->x1} + col;
            // Positions outside the image (negative corners) read pixel 0.
            const bool inside = x >= 0 && y >= 0 && x < image.width && y < image.height;
            const uint8_t* p = image.pixels + (inside ? (y * image.width + x) * 4 : 0);
            if (p[3] != 0) {
                out[col] = static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
            } else {
                out[col] = key;
                rowHasKey = 1;
            }
        }
        rowFlags[row] = rowHasKey;
        hasKey |= rowHasKey;
    }
    if (!hasKey) key = kNoKey565;
    NoteBlank();
}

void SpriteRecord::GrabRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t keyColour) {
    Free();
    const int64_t w = std::llabs(int64_t{x1} - x2);
    const int64_t h = std::llabs(int64_t{y1} - y2);
    width = static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
    height = static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX));
    const DisplayDevice& d = gDisplay;
    if (x1 + w < 0 || x1 >= d.viewWidth || y1 + h < 0 || y1 >= d.viewHeight) return;
    const bool partial = x1 < 0 || y1 < 0 || x1 + w > d.viewWidth || y1 + h > d.viewHeight;
    key = PackColour(keyColour);
    if (d.backBuffer == nullptr) return;  // no surface yet: nothing to grab
    if (!AllocateBuffers(w, h, pixels, rowFlags)) {
        ReportOutOfMemory();
        Free();
        return;
    }
    if (partial) std::fill_n(pixels, static_cast<size_t>(w * h), key);
    hasKey = partial ? 1 : 0;
    std::memset(rowFlags, hasKey, static_cast<size_t>(h));
    const int64_t colBegin = std::max<int64_t>(0, -int64_t{x1});
    const int64_t colEnd = std::min<int64_t>(w, int64_t{d.viewWidth} - x1);
    const int64_t rowBegin = std::max<int64_t>(0, -int64_t{y1});
    const int64_t rowEnd = std::min<int64_t>(h, int64_t{d.viewHeight} - y1);
    for (int64_t row = rowBegin; row < rowEnd; ++row) {
        const uint16_t* src = d.backBuffer + (d.viewY + y1 + row) * d.width + d.viewX + x1;
        uint16_t* dst = pixels + row * w;
        if (CopyRowFindingKey(dst + colBegin, src + colBegin, colEnd - colBegin, key)) {
            rowFlags[row] = 1;
            hasKey = 1;
        }
    }
    if (!hasKey) key = kNoKey565;
    NoteBlank();
}

void SpriteRecord::Blit(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    if (pixels == nullptr || blank || left < 0 || top < 0) return;
    const DisplayDevice& d = gDisplay;
    int64_t r = std::min(right, width);
    int64_t b = std::min(bottom, height);
    const int64_t ox = int64_t{x} - left;
    const int64_t oy = int64_t{y} - top;
    const int64_t c0 = x < 0 ? int64_t{left} - x : left;
    const int64_t r0 = y < 0 ? int64_t{top} - y : top;
    if (r + ox > d.viewWidth) r = d.viewWidth - ox;
    if (b + oy > d.viewHeight) b = d.viewHeight - oy;
    const int64_t columns = r - c0;
    const int64_t rows = b - r0;
    if (columns <= 0 || rows <= 0) return;
    const int32_t X = static_cast<int32_t>(d.viewX + c0 + ox);
    const int32_t Y = static_cast<int32_t>(d.viewY + r0 + oy);
    if (d.alphaMode == 0) {
        const uint32_t phys = UpperToPhysical(pixels);
        const auto cx = static_cast<int32_t>(c0), cy = static_cast<int32_t>(r0);
        const auto cw = static_cast<int32_t>(columns), ch = static_cast<int32_t>(rows);
        if (hasKey) {
            gDisplay.BlitCopyKeyed(phys, cx, cy, width * 2, X, Y, cw, ch, key);
        } else {
            gDisplay.BlitCopy(phys, cx, cy, width * 2, X, Y, cw, ch);
        }
        return;
    }
    for (int64_t row = 0; row < rows; ++row) {
        const int64_t sy = r0 + row;
        WriteRow(d.backBuffer + (Y + row) * d.width + X, pixels + sy * width + c0, columns, hasKey && rowFlags[sy],
                 key);
    }
}

void SpriteRecord::BlitStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    if (pixels == nullptr || blank) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const DisplayDevice& d = gDisplay;
    const int64_t W = int64_t{x2} - x1;
    const int64_t H = int64_t{y2} - y1;
    if (H == 0) return;
    const int64_t L = x1 < 0 ? -int64_t{x1} : 0;
    const int64_t columnEnd = x2 > d.viewWidth ? int64_t{d.viewWidth} - x1 : W;
    const int64_t T = y1 < 0 ? -int64_t{y1} : 0;
    const int64_t rowEnd = y2 > d.viewHeight ? int64_t{d.viewHeight} - y1 : H;
    if (columnEnd - L <= 0 || rowEnd - T <= 0) return;
    const int64_t stepX = 65536 / W;
    const int64_t stepY = 65536 / H;
    // Each destination row is a row of source pixels picked by the column
    // steps; it is gathered once and reused while the source row repeats.
    const int64_t n = columnEnd - L;
    static std::vector<uint16_t> line;  // main thread only
    line.resize(static_cast<size_t>(n));
    const int64_t sourceStepX = int64_t{width} * stepX;  // 16.16 source columns per pixel
    int64_t gatheredRow = -1;
    for (int64_t j = T; j < rowEnd; ++j) {
        const int64_t sy = (j * height * stepY) >> 16;
        if (sy != gatheredRow) {
            const uint16_t* src = pixels + sy * width;
            int64_t sx = L * sourceStepX;
            for (int64_t k = 0; k < n; ++k, sx += sourceStepX) line[static_cast<size_t>(k)] = src[sx >> 16];
            gatheredRow = sy;
        }
        uint16_t* dst = d.backBuffer + (d.viewY + y1 + j) * d.width + d.viewX + x1 + L;
        if (d.alphaMode != 0) {
            WriteRow(dst, line.data(), n, hasKey, key);
            continue;
        }
        StoreRow(dst, line.data(), n, hasKey, key);
    }
}

void SpriteRecord::BlitBackground() const {
    if (pixels == nullptr) return;
    const int32_t w = std::min({width, gDisplay.width, 320});
    const int32_t h = std::min({height, gDisplay.height, 240});
    if (w <= 0 || h <= 0) return;
    gDisplay.BlitCopy(UpperToPhysical(pixels), 0, 0, width * 2, 0, 0, w, h);
}

namespace {

// Sine in 16.16 by a parabola with one correction step, in single
// precision; the angle is in degrees.
int32_t ApproxSine16(float angle) {
    if (!std::isfinite(angle)) return 0;
    float a = angle;
    // Whole turns first for angles so large that the loops would not move.
    if (a > 36000.0f || a < -36000.0f) a = std::fmod(a, 360.0f);
    while (a > 360.0f) a -= 360.0f;
    while (a < 0.0f) a += 360.0f;
    if (a > 180.0f) a = 180.0f - a;
    const float r = a / 57.296f;
    float y = 1.2732446f * r - 0.40528795f * r * std::fabs(r);
    y = y + 0.225f * (y * std::fabs(y) - y);
    return static_cast<int32_t>(y * 65536.0f);
}

}  // namespace

int32_t RotationSine16(float angle) { return ApproxSine16(angle); }

void SpriteRecord::MakeRotatedCopy(float angle, SpriteRecord& destination) const {
    const int64_t side = int64_t{std::max(width, height)} * 142 / 100;
    destination.Free();
    if (side <= 0 || pixels == nullptr) return;
    uint16_t* out = nullptr;
    uint8_t* flags = nullptr;
    if (!AllocateBuffers(side, side, out, flags)) return;
    const auto S = static_cast<int32_t>(side);
    destination.pixels = out;
    destination.rowFlags = flags;
    destination.width = destination.height = S;
    destination.key = key;
    destination.hasKey = 0;
    std::memset(flags, 0, static_cast<size_t>(S));
    const int64_t sn = ApproxSine16(angle);
    const int64_t cs = ApproxSine16(angle + 90.0f);
    const int32_t t = S >> 1;
    const int32_t halfW = width / 2;
    const int32_t halfH = height / 2;
    for (int32_t i = 0; i < S; ++i) {
        const int64_t di = i - t;
        const int64_t baseX = halfW - ((di * sn) >> 16);
        const int64_t baseY = halfH + ((di * cs) >> 16);
        uint16_t* row = out + static_cast<size_t>(i) * static_cast<size_t>(S);
        uint8_t rowHasKey = 0;
        // dj x cos and dj x sin, stepped exactly as dj grows.
        int64_t djCos = -int64_t{t} * cs;
        int64_t djSin = -int64_t{t} * sn;
        for (int32_t j = 0; j < S; ++j, djCos += cs, djSin += sn) {
            const int64_t sx = (djCos >> 16) + baseX;
            const int64_t sy = (djSin >> 16) + baseY;
            uint16_t value = key;
            if (sx >= 0 && sx < width && sy >= 0 && sy < height) value = pixels[sy * width + sx];
            row[j] = value;
            rowHasKey |= value == key;
        }
        flags[i] = rowHasKey;
        destination.hasKey |= rowHasKey;
    }
    destination.NoteBlank();
}

void SpriteRecord::MakePlaceholder() {
    RgbaImage image;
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
    if (d.backBuffer == nullptr || !AllocateBuffers(d.width, d.height, pixels, rowFlags)) return;
    width = d.width;
    height = d.height;
    std::memcpy(pixels, d.backBuffer, static_cast<size_t>(width) * static_cast<size_t>(height) * 2u);
    std::memset(rowFlags, 0, static_cast<size_t>(height));
    hasKey = 0;
}
