// The triangle walk shared by all sixteen render modes: reject, doubled area,
// y sort, exactly stepped edges with the top-left fill rule, and per row
// either the mode's own affine pixel loop or its perspective span filler.
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/fixed_divide.h"
#include "raster/fixed_math.h"
#include "raster/pixel_rules.h"
#include "raster/rasterizer.h"
#include "raster/triangle_records.h"
#include "runtime/int_math.h"

namespace swr {

namespace {

using intmath::WrapAdd;
using intmath::WrapMul;
using intmath::WrapSub;

// Vertices beyond +-2048 pixels, or triangles spanning 2048 pixels or more,
// would overflow the 32-bit area and edge terms; they are dropped. Clipped
// triangles of any target up to 2048 pixels stay inside.
constexpr int32_t kGuardBand = 1 << 15;  // 28.4 units

template <RenderMode M, bool kPerspective>
struct Layout {
    using T = ModeTraits<M>;
    static constexpr int kQ = (kPerspective && T::kVaryings > 0) ? 1 : 0;
    static constexpr int kSlots = kQ + T::kValues;
};

// A vertex's values in slot order: 1/w, z, varyings (over w on the
// perspective path).
template <RenderMode M, bool kPerspective>
std::array<int32_t, Layout<M, kPerspective>::kSlots> VertexSlots(const PipelineVertex& v) {
    using T = ModeTraits<M>;
    std::array<int32_t, Layout<M, kPerspective>::kSlots> slots{};
    int k = 0;
    int32_t q = 0;
    if constexpr (Layout<M, kPerspective>::kQ == 1) {
        q = FixedReciprocal(v.w);
        slots[k++] = q;
    }
    if constexpr (T::kDepth) slots[k++] = v.z;
    for (int j = 0; j < T::kVaryings; ++j) slots[k++] = kPerspective ? FixedMul(v.varyings[j], q) : v.varyings[j];
    return slots;
}

// (-inv * (a * b - c * d)) >> 28 with 64-bit products, the product with -inv
// kept to its low 64 bits.
int32_t Gradient(int32_t inv, int64_t a_b, int64_t c_d) {
    const uint64_t inner = static_cast<uint64_t>(a_b - c_d);
    const uint64_t product = inner * static_cast<uint64_t>(-static_cast<int64_t>(inv));
    return static_cast<int32_t>(static_cast<int64_t>(product) >> 28);
}

// Sets the column of the edge from upper vertex v to lower vertex w on its
// first row, and what steps it; false when it covers no row.
inline bool SetUpEdgeColumn(const PipelineVertex& v, const PipelineVertex& w, TriangleEdge* e) {
    const int32_t firstRow = (v.y + 15) >> 4;
    const int32_t rows = ((w.y + 15) >> 4) - firstRow;
    e->rowsLeft = rows;
    if (rows <= 0) return false;
    const int32_t dx = w.x - v.x;
    const int32_t dy = w.y - v.y;
    const int32_t modulus = 16 * dy;
    e->errorModulus = modulus;
    e->row = firstRow;
    // xStep = floor(dx / dy), errorIncrement = 16 (dx - xStep dy).
    FloorDivMod(16 * dx, modulus, &e->xStep, &e->errorIncrement);
    // x and the error are the floor quotient and remainder of
    // (v.x dy + dx offsetY + 16 dy - 1) / 16 dy, x the ceiling of the edge's
    // crossing of the row. With dx = xStep dy + rest that numerator is
    // a dy + b for a = v.x + xStep offsetY + 16 and b = rest offsetY - 1,
    // and (a mod 16) dy + b lies from -1 to below 30 dy: the quotient is
    // a >> 4 moved by one at most, with no second division.
    const int32_t offsetY = 16 * firstRow - v.y;  // 0 to 15
    const int32_t rest = e->errorIncrement >> 4;
    const int32_t a = v.x + e->xStep * offsetY + 16;
    int32_t x = a >> 4;
    int32_t error = (a & 15) * dy + rest * offsetY - 1;
    if (error < 0) {
        x -= 1;
        error += modulus;
    } else if (error >= modulus) {
        x += 1;
        error -= modulus;
    }
    e->x = x;
    e->error = error;
    return true;
}

// A value at an edge's first column and row from its upper vertex's value
// and the value's gradients, the offsets from the vertex in 28.4 units.
inline int32_t EdgeStartValue(int32_t vertexValue, int32_t dx, int32_t dy, int32_t offsetX, int32_t offsetY) {
    return WrapAdd(WrapAdd(vertexValue, WrapMul(dx, offsetX) >> 4), WrapMul(dy, offsetY) >> 4);
}

// Sets the edge from upper vertex v to lower vertex w with its values and
// their per-row steps; false when it covers no row.
template <int kSlots>
bool SetUpEdge(const PipelineVertex& v, const PipelineVertex& w, const int32_t* vSlots, const SpanGradients& g,
               TriangleEdge* e) {
    if (!SetUpEdgeColumn(v, w, e)) return false;
    e->gradients = &g;
    const int32_t offsetX = 16 * e->x - v.x;
    const int32_t offsetY = 16 * e->row - v.y;
    for (int k = 0; k < kSlots; ++k) {
        e->values[k] = EdgeStartValue(vSlots[k], g.dx[k], g.dy[k], offsetX, offsetY);
        e->steps[k] = WrapAdd(WrapMul(g.dx[k], e->xStep), g.dy[k]);
    }
    return true;
}

template <int kSlots>
inline void StepEdge(TriangleEdge* e) {
    e->x += e->xStep;
    e->error += e->errorIncrement;
    e->row += 1;
    e->rowsLeft -= 1;
#pragma GCC unroll 10
    for (int k = 0; k < kSlots; ++k) e->values[k] = WrapAdd(e->values[k], e->steps[k]);
    if (e->error >= e->errorModulus) {
        e->x += 1;
        e->error -= e->errorModulus;
#pragma GCC unroll 10
        for (int k = 0; k < kSlots; ++k) e->values[k] = WrapAdd(e->values[k], e->gradients->dx[k]);
    }
}

// Pixels a depth run holds: the stored depths of one run are compared with
// its nearest depth at once (one 16-byte vector on a PC, four 32-bit words
// on the handheld).
constexpr int32_t kDepthRun = 8;

// The depths or colours of a run as one vector, and as a row holds them
// (aligned as they are: one unaligned load on a PC, halfword loads on the
// handheld, where a copy into an aligned vector would call memcpy).
using RunPixels = uint16_t __attribute__((vector_size(2 * kDepthRun)));
using StoredRun = uint16_t __attribute__((vector_size(2 * kDepthRun), aligned(2), may_alias));

// Whether any lane of a run's mask (each lane all ones or zero) is set.
inline bool AnySet(RunPixels mask) {
#if defined(__SSE2__)
    return _mm_movemask_epi8(reinterpret_cast<__m128i>(mask)) != 0;
#else
    uint64_t halves[sizeof mask / 8];
    std::memcpy(halves, &mask, sizeof mask);
    uint64_t any = 0;
    for (const uint64_t half : halves) any |= half;
    return any != 0;
#endif
}

// True when every one of the kDepthRun stored depths from `stored` is nearer
// than `depth`: the pixel test (stored < depth fails) then fails for all of
// them at any depth from `depth` on.
inline bool RunNearer(const uint16_t* stored, uint16_t depth) {
    return !AnySet(reinterpret_cast<RunPixels>(*reinterpret_cast<const StoredRun*>(stored) >= depth));
}

// Whether the target has vector registers: a short depth-tested row is
// then drawn in chunks of kChunk pixels, the values, depth tests, texel
// addresses and colours of a whole chunk at once (only the texel loads one
// by one), which takes far fewer instructions and branches than pixel by
// pixel. Without them (the handheld) every row is stepped pixel by pixel
// with depth runs; so are rows longer than kChunkedRowLimit, where the depth
// runs reject more cheaply, and the rows of textures too large for a
// chunk's 16-bit texel addresses (TextureFitsChunks).
#if defined(__SSE2__) || defined(__ARM_NEON)
constexpr bool kVectorRows = true;
#else
constexpr bool kVectorRows = false;
#endif

// A chunk is a depth run.
constexpr int32_t kChunk = kDepthRun;
constexpr int32_t kChunkedRowLimit = 40;
// One value of each pixel of a chunk.
using ChunkValues = uint32_t __attribute__((vector_size(4 * kChunk)));
constexpr ChunkValues kChunkPlaces = {0, 1, 2, 3, 4, 5, 6, 7};

// The top 16 bits of each value of a chunk.
inline RunPixels HighHalves(const ChunkValues& values) {
#if defined(__SSE2__)
    // Shifted arithmetically they lie in the range the signed saturating
    // pack keeps as it is: one shift per half and one pack.
    const auto low = reinterpret_cast<__m128i>(__builtin_shufflevector(values, values, 0, 1, 2, 3));
    const auto high = reinterpret_cast<__m128i>(__builtin_shufflevector(values, values, 4, 5, 6, 7));
    return reinterpret_cast<RunPixels>(_mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16)));
#else
    return __builtin_convertvector(values >> 16, RunPixels);
#endif
}

// (a x b) >> 16 in each lane, the product unsigned 32-bit.
inline RunPixels MultiplyHigh(RunPixels a, RunPixels b) {
#if defined(__SSE2__)
    return reinterpret_cast<RunPixels>(
        _mm_mulhi_epu16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
#else
    return __builtin_convertvector(
        (__builtin_convertvector(a, ChunkValues) * __builtin_convertvector(b, ChunkValues)) >> 16, RunPixels);
#endif
}

// Whether a chunk's texel addresses fit its 16-bit lanes: the offset of any
// texel from the first one is below 65536 (and so are both scales).
inline bool TextureFitsChunks(const PixelTarget& t) {
    return uint64_t{t.textureWidth} * (uint64_t{t.heightScale} + 1) <= 0x10000u;
}

// The target's texture and key as the chunks of a textured row take them,
// for a texture that TextureFitsChunks (any other is never read through it).
struct ChunkTexture {
    RunPixels widthScale, heightScale, width;
    const uint16_t* firstTexel;
    RunPixels key;
    bool keyed;

    ChunkTexture() = default;
    explicit ChunkTexture(const PixelTarget& t)
        : widthScale(RunPixels{} + static_cast<uint16_t>(t.widthScale)),
          heightScale(RunPixels{} + static_cast<uint16_t>(t.heightScale)),
          width(RunPixels{} + static_cast<uint16_t>(t.textureWidth)),
          firstTexel(t.lastTexelRow - size_t{t.heightScale} * t.textureWidth),
          key(RunPixels{} + static_cast<uint16_t>(t.key)),
          keyed(t.key <= 0xFFFFu) {}

    // The texels of a chunk's pixels from the low 16 bits of their u and v,
    // as PixelTarget::Texel picks them: the offsets, below 65536, come out
    // exact in arithmetic modulo 65536. Any u and v address a texel inside
    // the texture, so the lanes of pixels that are not drawn are fetched too.
    RunPixels Texels(RunPixels u, RunPixels v) const {
        const RunPixels column = MultiplyHigh(u, widthScale);
        const RunPixels rowUp = MultiplyHigh(v, heightScale);  // counted from the last row
        const RunPixels offset = (heightScale - rowUp) * width + column;
        RunPixels texels;
#pragma GCC unroll 8
        for (int i = 0; i < kChunk; ++i) texels[i] = firstTexel[offset[i]];
        return texels;
    }
};

// What the planes of the other modes hold in its place: nothing.
struct NoChunkTexture {};

// The affine path's values as a plane over the pixels of one half of the
// triangle: the value at (column, row) is base + dx x column + dy x row in
// wrapping 32-bit arithmetic. That is exactly what stepping gives: the left
// edge adds dx x (x step) + dy per row and dx more when x takes the extra
// column, so it always holds its start value plus dx times the columns and dy
// times the rows it has moved, and a row adds dx per pixel from there. The
// colour varyings stand scaled (ScaleColors): the products wrap the same way.
template <RenderMode M>
struct AffinePlane {
    static constexpr int kValues = ModeTraits<M>::kValues;
    std::array<uint32_t, kValues> dx;
    std::array<uint32_t, kValues> dy;
    // Depth modes: from a run's first z to its nearest (z falls to the right
    // when dz/dx < 0).
    uint32_t nearestOffset = 0;
    // Rows drawn in chunks: dx times each pixel's place in a chunk.
    static constexpr bool kChunked = kVectorRows && ModeTraits<M>::kDepth;
    std::array<ChunkValues, kChunked ? kValues : 0> chunkSteps{};
    // Textured rows drawn in chunks: the low 16 bits of u's and v's, which
    // alone pick the texel, stepped in 16-bit lanes.
    static constexpr int kTexelSteps = kChunked && ModeTraits<M>::kTexture ? 2 : 0;
    std::array<RunPixels, kTexelSteps> texelSteps{};
    [[no_unique_address]] std::conditional_t<kTexelSteps != 0, ChunkTexture, NoChunkTexture> texture{};

    const SpanGradients& gradients;

    explicit AffinePlane(const SpanGradients& g) : gradients(g) {
        for (int k = 0; k < kValues; ++k) {
            dx[k] = static_cast<uint32_t>(g.dx[k]);
            dy[k] = static_cast<uint32_t>(g.dy[k]);
        }
        Scale(&dx);
        Scale(&dy);
        if (ModeTraits<M>::kDepth && g.dx[0] < 0) nearestOffset = dx[0] * (kDepthRun - 1);
        if constexpr (kChunked) {
            for (int k = 0; k < kValues; ++k) chunkSteps[k] = dx[k] * kChunkPlaces;
            for (int k = 0; k < kTexelSteps; ++k) {
                texelSteps[k] = __builtin_convertvector(chunkSteps[1 + ModeTraits<M>::kU + k], RunPixels);
            }
        }
    }
    // The values at column 0 of the edge's first row: those the edge would
    // set up at its own first column, less dx times that column.
    std::array<uint32_t, kValues> RowStart(const PipelineVertex& v, const int32_t* vSlots,
                                           const TriangleEdge& e) const {
        const int32_t offsetX = 16 * e.x - v.x;
        const int32_t offsetY = 16 * e.row - v.y;
        std::array<uint32_t, kValues> values;
        for (int k = 0; k < kValues; ++k) {
            values[k] = static_cast<uint32_t>(
                EdgeStartValue(vSlots[k], gradients.dx[k], gradients.dy[k], offsetX, offsetY));
        }
        Scale(&values);
        for (int k = 0; k < kValues; ++k) values[k] -= dx[k] * static_cast<uint32_t>(e.x);
        return values;
    }
    static void Scale(std::array<uint32_t, kValues>* values) {
        ScaleColors<M>(values->data() + (ModeTraits<M>::kDepth ? 1 : 0));
    }
};

// Whether every pixel of a row shorter than kDepthRun fails, by the stored
// depths of a run around it inside the clip rectangle (those beside the row
// are only read) against the row's nearest depth. Kept out of the row loop,
// whose registers it would take.
[[gnu::noinline]] inline bool ShortRowFails(const PixelTarget& t, size_t first, int32_t start, uint32_t nearest) {
    if (t.clipX1 - t.clipX0 < kDepthRun) return false;
    const int32_t runStart = std::max(t.clipX0, std::min(start, t.clipX1 - kDepthRun));
    return RunNearer(t.depth + first + static_cast<size_t>(runStart), static_cast<uint16_t>(nearest >> 16));
}

// One row of the affine path: the mode's pixel steps from `start` to `end`
// (exclusive, inside the clip rectangle, start < end) on the row at `first`,
// with the values at column 0 of the row.
// Depth modes step z alone over pixels that fail and work out the varyings
// afresh where a pixel passes, from the row's values and the column (the sum
// the steps reach, in the same 32-bit arithmetic). They skip a run of
// kDepthRun pixels whose stored depths are all nearer than the run's nearest
// depth, since no pixel of it would pass, and end the row where its last
// kDepthRun pixels fail so, or for a row shorter than a run, a run around it
// inside the clip rectangle against the row's nearest depth (the depths
// these runs take beyond the pixels left are only read). The nearest depth
// is at one end when z does not wrap along the row, which is checked once per
// row (a row whose z wraps is tested pixel by pixel).
template <RenderMode M>
[[gnu::always_inline]] inline void DrawAffineRow(const PixelTarget& t, const AffinePlane<M>& plane,
                                                 const uint32_t* row, int32_t start, int32_t end, size_t first) {
    constexpr int kValues = ModeTraits<M>::kValues;
    const auto& dx = plane.dx;
    size_t index = first + static_cast<size_t>(start);
    const size_t stop = first + static_cast<size_t>(end);
    if constexpr (!ModeTraits<M>::kDepth) {
        std::array<uint32_t, kValues> value;
#pragma GCC unroll 10
        for (int k = 0; k < kValues; ++k) value[k] = row[k] + dx[k] * static_cast<uint32_t>(start);
        for (; index < stop; ++index) {
            ShadeScaledColor<M>(t, index, value.data());
#pragma GCC unroll 10
            for (int k = 0; k < kValues; ++k) value[k] += dx[k];
        }
    } else {
        const uint32_t zStep = dx[0];
        uint32_t z = row[0] + zStep * static_cast<uint32_t>(start);
        const int64_t zLast = int64_t{z} + int64_t{static_cast<int32_t>(zStep)} * (end - start - 1);
        const bool wrapFree = zLast >= 0 && zLast <= int64_t{UINT32_MAX};
        const bool runs = end - start >= kDepthRun && wrapFree;
        const uint32_t nearestOffset = plane.nearestOffset;
        if (end - start < kDepthRun && wrapFree &&
            ShortRowFails(t, first, start, static_cast<int32_t>(zStep) < 0 ? static_cast<uint32_t>(zLast) : z)) {
            return;
        }
        for (;;) {
            // Failing pixels: z alone moves.
            for (;;) {
                // The runs from here, then, when fewer pixels remain, the
                // row's last run: failing, it fails the rest of the row.
                // The whole runs are a loop of their own, a few
                // instructions long.
                if (runs) {
                    while (stop - index >= kDepthRun &&
                           RunNearer(t.depth + index, static_cast<uint16_t>((z + nearestOffset) >> 16))) {
                        z += zStep * kDepthRun;
                        index += kDepthRun;
                    }
                    if (index < stop && stop - index < kDepthRun) {
                        const size_t back = index + kDepthRun - stop;
                        const uint32_t runZ = z - zStep * static_cast<uint32_t>(back);
                        if (RunNearer(t.depth + (index - back), static_cast<uint16_t>((runZ + nearestOffset) >> 16))) {
                            return;
                        }
                    }
                }
                const size_t limit = std::min(stop, index + kDepthRun);
                while (index < limit && !DepthPasses(t, index, z)) {
                    z += zStep;
                    ++index;
                }
                if (index == stop) return;
                if (index < limit) break;
            }
            // Passing pixels, from the varyings at this pixel's column.
            const uint32_t column = static_cast<uint32_t>(index - first);
            std::array<uint32_t, kValues - 1> varyings;
#pragma GCC unroll 10
            for (int k = 1; k < kValues; ++k) varyings[k - 1] = row[k] + dx[k] * column;
            do {
                t.depth[index] = static_cast<uint16_t>(z >> 16);
                ShadeScaledColor<M>(t, index, varyings.data());
                z += zStep;
#pragma GCC unroll 10
                for (int k = 0; k < kValues - 1; ++k) varyings[k] += dx[k + 1];
                ++index;
            } while (index < stop && DepthPasses(t, index, z));
            if (index == stop) return;
        }
    }
}

// Eight lanes read from kLaneMasks + kChunk - n are set from lane n on;
// read from kLaneMasks + 2 kChunk - n (n at most kChunk), below lane n.
constexpr uint16_t kLaneMasks[3 * kChunk] = {0,      0,      0,      0,      0,      0,      0,      0,
                                             0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                             0,      0,      0,      0,      0,      0,      0,      0};

// The pixel steps of the chunk of kChunk pixels from column `chunk` on the
// row at `first`, for its pixels in `inRow` (all ones or zero), with the
// values at column 0 of the row: each pixel's values are the row's plus dx
// times its column, as the stepped walk reaches them. The depth tests, the
// colour rule and the writes are done for the whole chunk at once, the
// pixels outside the row written back as they were.
template <RenderMode M>
[[gnu::always_inline]] inline void DrawDepthChunk(const PixelTarget& t, const AffinePlane<M>& plane,
                                                  const uint32_t* row, int32_t chunk, RunPixels inRow,
                                                  size_t first) {
    constexpr int kValues = ModeTraits<M>::kValues;
    const size_t index = first + static_cast<size_t>(chunk);
    std::array<ChunkValues, kValues> values;
#pragma GCC unroll 10
    for (int k = 0; k < kValues; ++k) {
        values[k] = (row[k] + plane.dx[k] * static_cast<uint32_t>(chunk)) + plane.chunkSteps[k];
    }
    const RunPixels depth = HighHalves(values[0]);
    auto* storedDepth = reinterpret_cast<StoredRun*>(t.depth + index);
    const RunPixels stored = *storedDepth;
    const RunPixels passes = reinterpret_cast<RunPixels>(stored >= depth) & inRow;
    if (!AnySet(passes)) return;
    *storedDepth = passes ? depth : stored;
    // The depth is written where the test passes, keyed texel or not.
    RunPixels drawn = passes;
    RunPixels texels{};
    if constexpr (ModeTraits<M>::kTexture) {
        constexpr int kU = 1 + ModeTraits<M>::kU;
        std::array<RunPixels, 2> uv;
        for (int k = 0; k < 2; ++k) {
            const uint32_t first = row[kU + k] + plane.dx[kU + k] * static_cast<uint32_t>(chunk);
            uv[k] = static_cast<uint16_t>(first) + plane.texelSteps[k];
        }
        texels = plane.texture.Texels(uv[0], uv[1]);
        if (plane.texture.keyed) drawn &= reinterpret_cast<RunPixels>(texels != plane.texture.key);
    }
    RunPixels colour;
    if constexpr (ModeTraits<M>::kPlainTexel) {
        colour = texels;
    } else {
        ChunkValues wideColour;
        ScaledColorRule<M>(__builtin_convertvector(texels, ChunkValues), values.data() + 1, &wideColour);
        colour = __builtin_convertvector(wideColour, RunPixels);
    }
    auto* storedColour = reinterpret_cast<StoredRun*>(t.color + index);
    *storedColour = drawn ? colour : *storedColour;
}

// One row of a depth-tested triangle in chunks of kChunk pixels
// from its start. A chunk reaching past the clip rectangle is moved left to
// end at its edge (the rectangle is at least a chunk wide).
template <RenderMode M>
[[gnu::always_inline]] inline void DrawDepthRowInChunks(const PixelTarget& t, const AffinePlane<M>& plane,
                                                        const uint32_t* row, int32_t start, int32_t end,
                                                        size_t first) {
    const int32_t lastChunk = t.clipX1 - kChunk;
    for (int32_t x = start; x < end; x += kChunk) {
        const int32_t chunk = std::min(x, lastChunk);
        const RunPixels inRow = *reinterpret_cast<const StoredRun*>(kLaneMasks + kChunk - (x - chunk)) &
                                *reinterpret_cast<const StoredRun*>(kLaneMasks + 2 * kChunk -
                                                                    std::min(end - chunk, kChunk));
        DrawDepthChunk<M>(t, plane, row, chunk, inRow, first);
    }
}

// One row of a triangle whose values do not change along a row (every x
// gradient 0): the pixel steps give one depth and one colour for the whole
// row, so they are worked out once and the row is filled with them. Kept out
// of line: the row walk is compiled without vectorising, and this fill wants
// it (a full-screen flat triangle is a few instructions a pixel without).
template <RenderMode M>
[[gnu::noinline]] void FillFlatRow(const PixelTarget& t, const uint32_t* row, int32_t start, int32_t end,
                                               size_t first) {
    using T = ModeTraits<M>;
    const uint32_t* varyings = row + (T::kDepth ? 1 : 0);
    uint32_t texel = 0;
    bool keyed = false;
    if constexpr (T::kTexture) {
        texel = t.Texel(varyings[T::kU], varyings[T::kU + 1]);
        keyed = texel == t.key;
    }
    const uint16_t colour = ScaledPixelColor<M>(texel, varyings);
    const size_t index = first + static_cast<size_t>(start);
    const size_t n = static_cast<size_t>(end - start);
    uint16_t* c = t.color + index;
    if constexpr (!T::kDepth) {
        if (!keyed) std::fill_n(c, n, colour);
    } else {
        // The depth is written where the test passes, keyed texel or not.
        const uint16_t d = static_cast<uint16_t>(row[0] >> 16);
        uint16_t* z = t.depth + index;
        for (size_t i = 0; i < n; ++i) {
            const bool pass = z[i] >= d;
            z[i] = pass ? d : z[i];
            c[i] = pass && !keyed ? colour : c[i];
        }
    }
}

// How the rows of one half are drawn: filled (flat), depth-tested in chunks,
// or stepped pixel by pixel.
enum class RowKind { Flat, Chunked, Stepped };

// An edge's column on the current row and what moves it, kept apart from
// the values so that a row loop holds it in registers.
struct EdgeColumn {
    int32_t x, xStep, error, errorIncrement, errorModulus;

    explicit EdgeColumn(const TriangleEdge& e)
        : x(e.x), xStep(e.xStep), error(e.error), errorIncrement(e.errorIncrement), errorModulus(e.errorModulus) {}
    // Without a branch: whether the error carries follows the edge's slope
    // row by row, which no predictor guesses.
    void Step() {
        error += errorIncrement;
        const int32_t carry = -static_cast<int32_t>(error >= errorModulus);  // all ones or zero
        x += xStep - carry;
        error -= errorModulus & carry;
    }
};

// The rows of one half of an affine triangle, from the left edge's row, the
// row's values at column 0 stepped by dy, drawn as kRows says.
// Not vectorised: packing the values into one vector register would keep
// them in memory between pixels.
template <RenderMode M, RowKind kRows>
[[gnu::optimize("no-tree-vectorize")]] void WalkAffineRows(const PixelTarget& t, const AffinePlane<M>& plane,
                                                           std::array<uint32_t, ModeTraits<M>::kValues>* rowValues,
                                                           EdgeColumn* left, EdgeColumn* right, int32_t y,
                                                           int32_t rows) {
    constexpr int kValues = ModeTraits<M>::kValues;
    auto row = *rowValues;
    EdgeColumn l = *left, r = *right;
    for (; rows > 0; --rows, ++y) {
        if (t.RowDrawn(y)) {
            const int32_t start = std::max(l.x, t.clipX0);
            const int32_t end = std::min(r.x, t.clipX1);
            if (start < end) {
                const size_t first = t.Index(0, y);
                if constexpr (kRows == RowKind::Flat) {
                    FillFlatRow<M>(t, row.data(), start, end, first);
                } else if constexpr (kRows == RowKind::Chunked) {
                    if (end - start <= kChunkedRowLimit) {
                        DrawDepthRowInChunks<M>(t, plane, row.data(), start, end, first);
                    } else {
                        DrawAffineRow<M>(t, plane, row.data(), start, end, first);
                    }
                } else {
                    DrawAffineRow<M>(t, plane, row.data(), start, end, first);
                }
            }
        }
        l.Step();
        r.Step();
#pragma GCC unroll 10
        for (int k = 0; k < kValues; ++k) row[k] += plane.dy[k];
    }
    *rowValues = row;
    *left = l;
    *right = r;
}

// The affine path: the upper half between top-mid and the long edge, then
// the lower half between mid-bottom and the long edge. The vertices come with
// their value slots.
template <RenderMode M>
void WalkAffineTriangle(const PixelTarget& t, const SpanGradients& g, const PipelineVertex* top,
                        const int32_t* topSlots, const PipelineVertex* mid, const int32_t* midSlots,
                        const PipelineVertex* bottom, bool midOnLeft) {
    TriangleEdge topMid, topBottom, midBottom;
    const bool upper = SetUpEdgeColumn(*top, *mid, &topMid);
    SetUpEdgeColumn(*top, *bottom, &topBottom);
    const bool lower = SetUpEdgeColumn(*mid, *bottom, &midBottom);
    if (!upper && !lower) return;
    AffinePlane<M> plane(g);
    const bool flat = std::all_of(g.dx, g.dx + ModeTraits<M>::kValues, [](int32_t d) { return d == 0; });
    auto walk = flat ? &WalkAffineRows<M, RowKind::Flat> : &WalkAffineRows<M, RowKind::Stepped>;
    if constexpr (AffinePlane<M>::kChunked) {
        if (!flat && t.clipX1 - t.clipX0 >= kChunk && (!ModeTraits<M>::kTexture || TextureFitsChunks(t))) {
            walk = &WalkAffineRows<M, RowKind::Chunked>;
            if constexpr (AffinePlane<M>::kTexelSteps != 0) plane.texture = ChunkTexture(t);
        }
    }
    EdgeColumn longEdge(topBottom);
    // The long edge's values serve both halves when it is the left one.
    std::array<uint32_t, ModeTraits<M>::kValues> longRow{};
    if (!midOnLeft) longRow = plane.RowStart(*top, topSlots, topBottom);
    // A half between its short edge, from the upper vertex given, and the
    // long edge.
    auto half = [&](const TriangleEdge& shortEdge, const PipelineVertex& upperVertex, const int32_t* upperSlots) {
        EdgeColumn column(shortEdge);
        if (midOnLeft) {
            auto row = plane.RowStart(upperVertex, upperSlots, shortEdge);
            walk(t, plane, &row, &column, &longEdge, shortEdge.row, shortEdge.rowsLeft);
        } else {
            walk(t, plane, &longRow, &longEdge, &column, shortEdge.row, shortEdge.rowsLeft);
        }
    };
    if (upper) half(topMid, *top, topSlots);
    if (lower) half(midBottom, *mid, midSlots);
}

template <RenderMode M, bool kPerspective>
void WalkTriangle(const PixelTarget& t, const PipelineVertex* const p[3], const PipelineVertex* top,
                  const PipelineVertex* mid, const PipelineVertex* bottom, bool midOnLeft, int32_t area) {
    constexpr int kSlots = Layout<M, kPerspective>::kSlots;
    SpanGradients g{};
    std::array<std::array<int32_t, kSlots>, 3> slots;
    for (int i = 0; i < 3; ++i) slots[i] = VertexSlots<M, kPerspective>(*p[i]);
    if constexpr (kSlots > 0) {
        const int32_t inv = FixedReciprocalPrecise(area);
        const int32_t e1x = p[0]->x - p[1]->x, e1y = p[0]->y - p[1]->y;
        const int32_t e2x = p[2]->x - p[0]->x, e2y = p[2]->y - p[0]->y;
        for (int k = 0; k < kSlots; ++k) {
            const int32_t d1 = WrapSub(slots[0][k], slots[1][k]);
            const int32_t d2 = WrapSub(slots[2][k], slots[0][k]);
            g.dx[k] = Gradient(inv, intmath::Mul64(e1y, d2), intmath::Mul64(d1, e2y));
            g.dy[k] = Gradient(inv, intmath::Mul64(d1, e2x), intmath::Mul64(d2, e1x));
        }
    }
    auto slotsOf = [&](const PipelineVertex* v) { return slots[v == p[0] ? 0 : (v == p[1] ? 1 : 2)].data(); };
    if constexpr (!kPerspective) {
        WalkAffineTriangle<M>(t, g, top, slotsOf(top), mid, slotsOf(mid), bottom, midOnLeft);
    } else {
        TriangleEdge topMid, topBottom, midBottom;
        const bool upper = SetUpEdge<kSlots>(*top, *mid, slotsOf(top), g, &topMid);
        SetUpEdge<kSlots>(*top, *bottom, slotsOf(top), g, &topBottom);
        const bool lower = SetUpEdge<kSlots>(*mid, *bottom, slotsOf(mid), g, &midBottom);
        // Only the left edge carries values; the right one is stepped in x
        // alone.
        auto walk = [&](TriangleEdge* left, TriangleEdge* right, int32_t rows) {
            for (; rows > 0; --rows) {
                if (t.RowDrawn(left->row)) FillSpan<M>(t, *left, *right, t.clipX0, t.clipX1);
                StepEdge<kSlots>(left);
                StepEdge<0>(right);
            }
        };
        if (midOnLeft) {
            if (upper) walk(&topMid, &topBottom, topMid.rowsLeft);
            if (lower) walk(&midBottom, &topBottom, midBottom.rowsLeft);
        } else {
            if (upper) walk(&topBottom, &topMid, topMid.rowsLeft);
            if (lower) walk(&topBottom, &midBottom, midBottom.rowsLeft);
        }
    }
}

}  // namespace

template <RenderMode M>
void RasterizerSubdivAffine::RasterizeTriangle(const PipelineVertex* p0, const PipelineVertex* p1,
                                               const PipelineVertex* p2) {
    PixelTarget t;
    if (!LoadPixelTarget<M>(*this, &t)) return;
    const int32_t xMin = std::min({p0->x, p1->x, p2->x}), xMax = std::max({p0->x, p1->x, p2->x});
    const int32_t yMin = std::min({p0->y, p1->y, p2->y}), yMax = std::max({p0->y, p1->y, p2->y});
    if ((xMin >> 4) >= t.clipX1 || (yMin >> 4) >= t.clipY1 || (xMax >> 4) < t.clipX0 || (yMax >> 4) < t.clipY0) return;
    if (xMin < -kGuardBand || yMin < -kGuardBand || xMax >= kGuardBand || yMax >= kGuardBand) return;
    if (xMax - xMin >= kGuardBand || yMax - yMin >= kGuardBand) return;

    const int32_t area = (p0->x - p1->x) * (p2->y - p0->y) - (p0->y - p1->y) * (p2->x - p0->x);
    if (area <= 15) return;

    // Sorted by y; the flag says whether the middle vertex lies left of the
    // long edge, which it does exactly when the order is a rotation of the
    // given one.
    const PipelineVertex *top, *mid, *bottom;
    bool midOnLeft;
    if (p0->y < p1->y) {
        if (p0->y < p2->y) {
            if (p1->y < p2->y) {
                top = p0, mid = p1, bottom = p2, midOnLeft = true;
            } else {
                top = p0, mid = p2, bottom = p1, midOnLeft = false;
            }
        } else {
            top = p2, mid = p0, bottom = p1, midOnLeft = true;
        }
    } else if (p1->y >= p2->y) {
        top = p2, mid = p1, bottom = p0, midOnLeft = false;
    } else if (p0->y < p2->y) {
        top = p1, mid = p0, bottom = p2, midOnLeft = false;
    } else {
        top = p1, mid = p2, bottom = p0, midOnLeft = true;
    }

    const PipelineVertex* const given[3] = {p0, p1, p2};
    if (subdividedSpans != 0 && area >= areaThreshold) {
        WalkTriangle<M, true>(t, given, top, mid, bottom, midOnLeft, area);
    } else {
        WalkTriangle<M, false>(t, given, top, mid, bottom, midOnLeft, area);
    }
}

#define PRESS_TRIANGLE_ROUTINE(mode)                                                                     \
    template void RasterizerSubdivAffine::RasterizeTriangle<RenderMode::mode>(                           \
        const PipelineVertex*, const PipelineVertex*, const PipelineVertex*);
PRESS_TRIANGLE_ROUTINE(Plain)
PRESS_TRIANGLE_ROUTINE(PlainZ)
PRESS_TRIANGLE_ROUTINE(Lit)
PRESS_TRIANGLE_ROUTINE(LitZ)
PRESS_TRIANGLE_ROUTINE(Color)
PRESS_TRIANGLE_ROUTINE(ColorZ)
PRESS_TRIANGLE_ROUTINE(ColorLit)
PRESS_TRIANGLE_ROUTINE(ColorLitZ)
PRESS_TRIANGLE_ROUTINE(Tex)
PRESS_TRIANGLE_ROUTINE(TexZ)
PRESS_TRIANGLE_ROUTINE(TexLit)
PRESS_TRIANGLE_ROUTINE(TexLitZ)
PRESS_TRIANGLE_ROUTINE(TexColor)
PRESS_TRIANGLE_ROUTINE(TexColorZ)
PRESS_TRIANGLE_ROUTINE(TexColorLit)
PRESS_TRIANGLE_ROUTINE(TexColorLitZ)
#undef PRESS_TRIANGLE_ROUTINE

}  // namespace swr
