// What every routine of the scan converter does at one pixel, per render
// mode: depth test and write, texel fetch, colour-key test, colour rule and
// write. Each mode's rule is a template instantiation, so the pixel loops
// that use it test no mode.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "raster/pipeline_vertex.h"
#include "raster/raster_state.h"
#include "raster/render_mode.h"

namespace swr {

// The switches of a mode as compile-time constants, and where its values sit
// in a packed value array: z first (depth modes), then the varyings in the
// order u, v, r, g, b, light.
template <RenderMode M>
struct ModeTraits {
    static constexpr bool kDepth = HasDepth(M);
    static constexpr bool kLight = HasLight(M);
    static constexpr bool kColor = HasColor(M);
    static constexpr bool kTexture = HasTexture(M);
    static constexpr int kVaryings = VaryingCount(M);
    static constexpr int kValues = (kDepth ? 1 : 0) + kVaryings;  // z and the varyings
    static constexpr int kU = kTexture ? 0 : -1;
    static constexpr int kR = kColor ? (kTexture ? 2 : 0) : -1;
    static constexpr int kLightIndex = kLight ? kVaryings - 1 : -1;
    // What the colour rule multiplies each colour varying by when no texel
    // gives the factor (see ScaleColors).
    static constexpr uint32_t kColorScale = (kColor && !kTexture) ? 255u : 1u;
    // Whether the colour rule writes the texel as it is: textured modes
    // without vertex colour (TexLit draws exactly what Tex draws).
    static constexpr bool kPlainTexel = kTexture && !kColor;
};

// The light varying's whole part clamped to 0..255, for one value or for a
// vector of them (the sign read as int32_t >> 16 would read it). Results
// are stored through a pointer: a 32-byte vector returned by value would
// take an ABI the target may lack.
template <class V>
inline void LightLevel(const V& light, V* level) {
    *level = light >= 0x80000000u ? V{} + 0u : (light >= 0x01000000u ? V{} + 255u : light >> 16);
}

// The colour varyings multiplied by the mode's kColorScale, in place. The
// product wraps in 32 bits as the varyings' own sums do, so a walk may step
// the scaled values by scaled steps and meet exactly the products the rule
// would form at each pixel: ScaledPixelColor then takes them as they are.
template <RenderMode M>
inline void ScaleColors(uint32_t* varyings) {
    using T = ModeTraits<M>;
    if constexpr (T::kColorScale != 1) {
        for (int k = T::kR; k < T::kR + 3; ++k) varyings[k] *= T::kColorScale;
    }
}

// The colour rule of a mode from its varyings, the colour varyings already
// scaled (ScaleColors), and the texel: one value each, or a vector of pixels'
// values each. Every product is unsigned 32-bit; the pixel colour is the
// low 16 bits of `colour` (the three fields are added and cut to 16 bits).
template <RenderMode M, class V>
inline void ScaledColorRule(const V& texel, const V* varyings, V* colour) {
    using T = ModeTraits<M>;
    if constexpr (T::kPlainTexel) {
        *colour = texel;
    } else if constexpr (!T::kColor && !T::kLight) {
        *colour = V{} + 0xFFFFu;
    } else if constexpr (!T::kColor) {
        V level;
        LightLevel(varyings[T::kLightIndex], &level);
        level *= 255u;
        *colour = ((level >> 11) << 11) + ((level >> 10) << 5) + (level >> 11);
    } else {
        // Channels on the 8-bit scale times 65536: the colour factors times
        // 255 (kColorScale) or times the texel's fields moved to the top of a
        // byte.
        V r = varyings[T::kR], g = varyings[T::kR + 1], b = varyings[T::kR + 2];
        if constexpr (T::kTexture) {
            r *= (texel >> 11) << 3;
            g *= (texel >> 3) & 0xFCu;
            b *= (texel & 0x1Fu) << 3;
        }
        if constexpr (T::kLight) {
            V level;
            LightLevel(varyings[T::kLightIndex], &level);
            *colour = ((((r >> 16) * level) >> 11) << 11) + ((((g >> 16) * level) >> 10) << 5) +
                      (((b >> 16) * level) >> 11);
        } else {
            *colour = ((r >> 19) << 11) + ((g >> 18) << 5) + (b >> 19);
        }
    }
}

// The colour rule of one pixel (see ScaledColorRule).
template <RenderMode M>
inline uint16_t ScaledPixelColor(uint32_t texel, const uint32_t* varyings) {
    uint32_t colour;
    ScaledColorRule<M>(texel, varyings, &colour);
    return static_cast<uint16_t>(colour);
}

// A copy of a mode's varyings with the colour ones scaled (ScaleColors).
template <RenderMode M>
inline std::array<uint32_t, ModeTraits<M>::kVaryings + 1> ScaledVaryings(const uint32_t* varyings) {
    std::array<uint32_t, ModeTraits<M>::kVaryings + 1> scaled{};  // + 1: no empty array
    std::copy_n(varyings, ModeTraits<M>::kVaryings, scaled.begin());
    ScaleColors<M>(scaled.data());
    return scaled;
}

// The colour rule of a mode from its varyings and the texel.
template <RenderMode M>
inline uint16_t PixelColor(uint32_t texel, const uint32_t* varyings) {
    return ScaledPixelColor<M>(texel, ScaledVaryings<M>(varyings).data());
}

// The render target, texture and key of the raster state as one call sees
// them, with the clip rectangle cut to the buffers.
struct PixelTarget {
    uint16_t* color = nullptr;
    uint16_t* depth = nullptr;
    int32_t pitch = 0;
    const uint16_t* lastTexelRow = nullptr;  // v = 0 addresses the last stored row
    uint32_t textureWidth = 0;
    uint32_t widthScale = 0;   // width - 1
    uint32_t heightScale = 0;  // height - 1
    uint32_t key = 0x10000;    // no texel matches when the key is off
    int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
    int32_t rowSkipOffset = 0, rowSkipMask = 0;

    bool RowDrawn(int32_t y) const {
        return ((static_cast<uint32_t>(y) + static_cast<uint32_t>(rowSkipOffset)) &
                static_cast<uint32_t>(rowSkipMask)) == 0 &&
               y >= clipY0 && y < clipY1;
    }
    bool Covers(int32_t x, int32_t y) const { return RowDrawn(y) && x >= clipX0 && x < clipX1; }
    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x);
    }

    uint32_t Texel(uint32_t u, uint32_t v) const {
        const uint32_t col = (widthScale * (u & 0xFFFFu)) >> 16;
        const uint32_t row = (heightScale * (v & 0xFFFFu)) >> 16;
        return lastTexelRow[static_cast<ptrdiff_t>(col) - static_cast<ptrdiff_t>(row) * static_cast<ptrdiff_t>(textureWidth)];
    }
};

// Loads the target for a routine of mode M from the rasterizer's state and its
// coverage fields. False when nothing can be drawn: no buffers, an empty clip
// rectangle, or (textured modes) no texture or one without texels.
template <RenderMode M, class Rasterizer>
inline bool LoadPixelTarget(const Rasterizer& rasterizer, PixelTarget* t) {
    const RasterState& state = *rasterizer.state;
    if (state.colorBuffer == nullptr || state.pitch <= 0) return false;
    if (ModeTraits<M>::kDepth && state.depthBuffer == nullptr) return false;
    t->color = state.colorBuffer;
    t->depth = state.depthBuffer;
    t->pitch = state.pitch;
    t->clipX0 = std::max(rasterizer.clipX0, 0);
    t->clipY0 = std::max(rasterizer.clipY0, 0);
    t->clipX1 = std::min({rasterizer.clipX1, state.targetWidth, state.pitch});
    t->clipY1 = std::min(rasterizer.clipY1, state.targetHeight);
    t->rowSkipOffset = rasterizer.rowSkipOffset;
    t->rowSkipMask = rasterizer.rowSkipMask;
    if (t->clipX0 >= t->clipX1 || t->clipY0 >= t->clipY1) return false;
    if constexpr (ModeTraits<M>::kTexture) {
        if (state.texture == nullptr || state.textureWidth <= 0 || state.textureHeight <= 0) return false;
        t->textureWidth = static_cast<uint32_t>(state.textureWidth);
        t->widthScale = t->textureWidth - 1;
        t->heightScale = static_cast<uint32_t>(state.textureHeight) - 1;
        t->lastTexelRow = state.texture + static_cast<size_t>(t->heightScale) * t->textureWidth;
        t->key = state.colorKeyEnabled ? state.colorKey : 0x10000u;
    }
    return true;
}

// z (depth modes), then the varyings of a vertex, as the pixel steps take them.
template <RenderMode M>
inline std::array<uint32_t, ModeTraits<M>::kValues> PackedValues(const PipelineVertex& v) {
    std::array<uint32_t, ModeTraits<M>::kValues> values{};
    int k = 0;
    if constexpr (ModeTraits<M>::kDepth) values[k++] = static_cast<uint32_t>(v.z);
    for (int j = 0; j < ModeTraits<M>::kVaryings; ++j) values[k++] = static_cast<uint32_t>(v.varyings[j]);
    return values;
}

// The pixel steps after the depth test: texel fetch, key test, colour rule
// and write, for the pixel at index i with the mode's varyings, the colour
// varyings scaled (ScaleColors).
template <RenderMode M>
inline void ShadeScaledColor(const PixelTarget& t, size_t i, const uint32_t* varyings) {
    using T = ModeTraits<M>;
    uint32_t texel = 0;
    if constexpr (T::kTexture) {
        texel = t.Texel(varyings[T::kU], varyings[T::kU + 1]);
        if (texel == t.key) return;
    }
    t.color[i] = ScaledPixelColor<M>(texel, varyings);
}

// The same with the varyings as they are.
template <RenderMode M>
inline void ShadeColor(const PixelTarget& t, size_t i, const uint32_t* varyings) {
    ShadeScaledColor<M>(t, i, ScaledVaryings<M>(varyings).data());
}

// The depth test of the pixel at index i for the depth value z (its top 16
// bits are the depth): a stored depth nearer than it fails.
inline bool DepthPasses(const PixelTarget& t, size_t i, uint32_t z) {
    return t.depth[i] >= static_cast<uint16_t>(z >> 16);
}

// The pixel steps from the depth test on, for the pixel at index i with the
// packed values (z first in depth modes, then the varyings).
template <RenderMode M>
inline void ShadePixel(const PixelTarget& t, size_t i, const uint32_t* values) {
    if constexpr (ModeTraits<M>::kDepth) {
        if (!DepthPasses(t, i, values[0])) return;
        t.depth[i] = static_cast<uint16_t>(values[0] >> 16);
    }
    ShadeColor<M>(t, i, values + (ModeTraits<M>::kDepth ? 1 : 0));
}

}  // namespace swr
