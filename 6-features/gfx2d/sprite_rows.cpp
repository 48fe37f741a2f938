#include "gfx2d/sprite_rows.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/upper_memory.h"

namespace spriterows {

namespace {

// Larger buffers than the upper memory can hold fail before any size
// arithmetic can wrap.
constexpr uint64_t kMaxBufferBytes = uint64_t{kUpperBlockSize} * kUpperBlockCount;

}  // namespace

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

namespace {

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

// WritePixelAlpha at mode -128, where both weights are 128: red and green
// come out as the floor of the mean of the two values, blue as the sum of
// the two halves (the writer halves each blue before adding). That is the
// halving form, done on two pixels per 32-bit word: the mask drops every
// channel's low bit so that the shift stays inside its channel, and the
// carry of two set low bits is added back for red and green only. No
// multiplies, no channel taken apart: on the handheld's processor, with no
// vector unit, this is what saves the time.
constexpr uint32_t kHalfMask = 0xF7DEF7DE;
constexpr uint32_t kLowBitCarry = 0x08200820;
inline uint32_t HalfPair(uint32_t s, uint32_t d) {
    return ((s & kHalfMask) >> 1) + ((d & kHalfMask) >> 1) + (s & d & kLowBitCarry);
}
// Two pixels read and written as one word of the back buffer.
using PixelPair = uint32_t __attribute__((may_alias));
static_assert(std::endian::native == std::endian::little, "the first pixel of a pair is its low half");

// Keeps the destination's half of the pair where the source pixel is the key.
inline uint32_t KeepKeyed(uint32_t out, uint32_t s, uint32_t d, uint16_t key) {
    const uint32_t keep = ((s & 0xFFFFu) == key ? 0x0000FFFFu : 0u) | ((s >> 16) == key ? 0xFFFF0000u : 0u);
    return (out & ~keep) | (d & keep);
}

// Where there are vector registers, eight pixels at a time in 16-bit lanes:
// the same sums per pixel (no lane can carry out: the largest is 0xFFFE),
// read and written at any alignment, so that neither half of the row needs
// lining up and a row of a small sprite is a few steps.
#if defined(__SSE2__) || defined(__ARM_NEON)
constexpr int64_t kVectorPixels = 8;
#else
constexpr int64_t kVectorPixels = 0;
#endif
using EightPixels = uint16_t __attribute__((vector_size(16)));
using StoredEight = uint16_t __attribute__((vector_size(16), aligned(2), may_alias));

inline EightPixels HalfEight(EightPixels s, EightPixels d, bool skipKey, U16 key) {
    const EightPixels out = ((s & U16(kHalfMask)) >> 1) + ((d & U16(kHalfMask)) >> 1) + (s & d & U16(kLowBitCarry));
    if (!skipKey) return out;
    const auto keep = reinterpret_cast<EightPixels>(s == key);
    return (out & ~keep) | (d & keep);
}

// Blends the whole vectors at the start of a row and returns how many
// pixels they held: the rest go in pairs.
int64_t BlendEights(U16* __restrict dst, const U16* __restrict src, int64_t n, bool skipKey, U16 key) {
    int64_t i = 0;
    if constexpr (kVectorPixels > 0) {
        for (; i + kVectorPixels <= n; i += kVectorPixels) {
            auto* const to = reinterpret_cast<StoredEight*>(dst + i);
            *to = HalfEight(*reinterpret_cast<const StoredEight*>(src + i), *to, skipKey, key);
        }
    }
    return i;
}

__attribute__((optimize("O3"))) void BlendRowHalf(U16* __restrict dst, const U16* __restrict src, int64_t n,
                                                    bool skipKey, U16 key) {
    const int64_t done = BlendEights(dst, src, n, skipKey, key);
    dst += done;
    src += done;
    n -= done;
    int64_t i = 0;
    // Pairs start on a word of the destination.
    if (n > 0 && (reinterpret_cast<uintptr_t>(dst) & 2u) != 0) {
        const uint32_t out = HalfPair(src[0], dst[0]) & 0xFFFFu;
        dst[0] = skipKey && src[0] == key ? dst[0] : U16(out);
        i = 1;
    }
    // Counted in the machine's word: a 64-bit count costs two registers and
    // a carry on every step of a 32-bit processor.
    const auto pairs = static_cast<size_t>((n - i) / 2);
    auto* const to = reinterpret_cast<PixelPair*>(dst + i);
    if ((reinterpret_cast<uintptr_t>(src + i) & 2u) == 0) {
        // Both on words: whole words in, whole words out.
        const auto* const from = reinterpret_cast<const PixelPair*>(src + i);
        if (skipKey) {
            for (size_t k = 0; k < pairs; ++k) to[k] = KeepKeyed(HalfPair(from[k], to[k]), from[k], to[k], key);
        } else {
            for (size_t k = 0; k < pairs; ++k) to[k] = HalfPair(from[k], to[k]);
        }
    } else {
        const U16* const from = src + i;
        for (size_t k = 0; k < pairs; ++k) {
            const uint32_t s = from[2 * k] | uint32_t{from[2 * k + 1]} << 16;
            const uint32_t out = HalfPair(s, to[k]);
            to[k] = skipKey ? KeepKeyed(out, s, to[k], key) : out;
        }
    }
    i += static_cast<int64_t>(2 * pairs);
    if (i < n) {
        const uint32_t out = HalfPair(src[i], dst[i]) & 0xFFFFu;
        dst[i] = skipKey && src[i] == key ? dst[i] : U16(out);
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

// Where there are vector registers, whole vectors keep the destination's
// pixels where the source has the key (a read of the back buffer there is a
// cache hit); elsewhere a key pixel's destination is neither read nor
// written: on the handheld the back buffer is uncached.
__attribute__((optimize("O3"))) void StoreRow(U16* __restrict dst, const U16* __restrict src, int64_t n,
                                                bool skipKey, U16 key) {
    if (!skipKey) {
        std::memcpy(dst, src, static_cast<size_t>(n) * 2u);
        return;
    }
    int64_t i = 0;
    if constexpr (kVectorPixels > 0) {
        for (; i + kVectorPixels <= n; i += kVectorPixels) {
            auto* const to = reinterpret_cast<StoredEight*>(dst + i);
            const EightPixels s = *reinterpret_cast<const StoredEight*>(src + i);
            const auto keep = reinterpret_cast<EightPixels>(s == key);
            *to = (s & ~keep) | (*to & keep);
        }
    }
    for (; i < n; ++i) {
        if (src[i] != key) dst[i] = src[i];
    }
}

// Through the current writer, in the row form of its arithmetic where it has
// one.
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

RowFunction CurrentRowFunction() {
    if (gDisplay.alphaMode == 0) return StoreRow;
    if (gDisplay.writer == WritePixelAlpha && gDisplay.alphaMode == -128) return BlendRowHalf;
    return WriteRow;
}

namespace {

// Whole words, two pixels at a time: with x the word xor the key in both
// halves, a half equals the key exactly when (x - 0x00010001) & ~x &
// 0x80008000 is not zero, and both do when x is zero. Blocks of 64 pixels
// are tested without branches, and the scan stops after the first block
// that settles the answers. Where there are vector units the compiler
// turns a block into vector code (a whole unrolled block it would not);
// elsewhere the block is unrolled whole: five instructions a word on the
// handheld. Whether every pixel is the key costs an instruction a word
// more, so only the scans that want it pay.
#if defined(__SSE2__) || defined(__ARM_NEON)
#define UNROLL_KEY_BLOCK _Pragma("GCC unroll 8")
#else
#define UNROLL_KEY_BLOCK _Pragma("GCC unroll 32")
#endif
template <bool kWantOnlyKey>
__attribute__((optimize("O3"))) KeyScan ScanKeyIn(const U16* row, int64_t n, U16 key) {
    using Word = uint32_t __attribute__((may_alias));
    constexpr int64_t kBlockPixels = 64;
    KeyScan scan{false, true};
    auto settled = [&] { return scan.holdsKey && !(kWantOnlyKey && scan.onlyKey); };
    auto pixel = [&](U16 p) {
        scan.holdsKey |= p == key;
        scan.onlyKey &= p == key;
    };
    const U16* p = row;
    const U16* const end = row + std::max<int64_t>(n, 0);
    if (p != end && (reinterpret_cast<uintptr_t>(p) & 3u) != 0) pixel(*p++);
    const uint32_t pair = uint32_t{key} * 0x00010001u;
    for (const U16* blocksEnd = p + (end - p) / kBlockPixels * kBlockPixels; p != blocksEnd && !settled();
         p += kBlockPixels) {
        const Word* words = reinterpret_cast<const Word*>(p);
        uint32_t found = 0;
        uint32_t differs = 0;
        UNROLL_KEY_BLOCK
        for (int32_t k = 0; k < kBlockPixels / 2; ++k) {
            const uint32_t x = words[k] ^ pair;
            found |= (x - 0x00010001u) & ~x;
            if constexpr (kWantOnlyKey) differs |= x;
        }
        scan.holdsKey |= (found & 0x80008000u) != 0;
        if constexpr (kWantOnlyKey) scan.onlyKey &= differs == 0;
    }
    for (; p != end && !settled(); ++p) pixel(*p);
    return scan;
}
#undef UNROLL_KEY_BLOCK

}  // namespace

KeyScan ScanKey(const U16* row, int64_t n, U16 key, bool wantOnlyKey) {
    return wantOnlyKey ? ScanKeyIn<true>(row, n, key) : ScanKeyIn<false>(row, n, key);
}

Span GatherColumns(const U16* src, int64_t first, int64_t step, int64_t n, U16* line, bool skipKey, U16 key) {
    // Pointer loops, and the columns summed in 32 bits wherever the last one
    // fits (pictures narrower than 65,536 pixels): 64-bit counters, sums and
    // shifts cost several instructions each on a 32-bit processor.
    U16* const end = line + n;
    if (n > 0 && first >= 0 && step >= 0 && first + step * (n - 1) <= int64_t{UINT32_MAX}) {
        const auto step32 = static_cast<uint32_t>(step);
        uint32_t sx = static_cast<uint32_t>(first);
#pragma GCC unroll 4
        for (U16* out = line; out != end; ++out, sx += step32) *out = src[sx >> 16];
    } else {
        int64_t sx = first;
        for (U16* out = line; out < end; ++out, sx += step) *out = src[sx >> 16];
    }
    const U16* begin = line;
    const U16* last = end;
    if (skipKey) {
        while (begin != last && *begin == key) ++begin;
        while (last != begin && last[-1] == key) --last;
    }
    return Span{begin - line, last - line};
}

bool ClipBlit(int32_t width, int32_t height, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
              int32_t bottom, BlitPart& part) {
    const DisplayDevice& d = gDisplay;
    int64_t r = std::min(right, width);
    int64_t b = std::min(bottom, height);
    const int64_t ox = int64_t{x} - left;
    const int64_t oy = int64_t{y} - top;
    part.column = x < 0 ? int64_t{left} - x : left;
    part.row = y < 0 ? int64_t{top} - y : top;
    if (r + ox > d.viewWidth) r = d.viewWidth - ox;
    if (b + oy > d.viewHeight) b = d.viewHeight - oy;
    part.columns = r - part.column;
    part.rows = b - part.row;
    part.x = static_cast<int32_t>(d.viewX + part.column + ox);
    part.y = static_cast<int32_t>(d.viewY + part.row + oy);
    return part.columns > 0 && part.rows > 0;
}

void DrawPart(const SpriteRecord& s, const BlitPart& part) {
    const DisplayDevice& d = gDisplay;
    const bool plain = d.alphaMode == 0;
    const RowFunction putRow = CurrentRowFunction();
    for (int64_t row = 0; row < part.rows; ++row) {
        const int64_t sy = part.row + row;
        putRow(d.backBuffer + (part.y + row) * d.width + part.x, s.pixels + sy * s.width + part.column, part.columns,
               s.hasKey && (plain || s.rowFlags[sy]), s.key);
    }
}

uint16_t* GatherLine(int64_t n) {
    static std::vector<uint16_t> line;
    line.resize(static_cast<size_t>(n));
    return line.data();
}

}  // namespace spriterows
