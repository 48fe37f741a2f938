// The sixteen render modes of the scan converter: texture (T), vertex
// colour (C), light intensity (L) and depth test (Z), each on or off.
#pragma once

#include <cstdint>

enum class RenderMode : uint8_t {
    Plain = 0,
    PlainZ = 1,
    Lit = 2,
    LitZ = 3,
    Color = 4,
    ColorZ = 5,
    ColorLit = 6,
    ColorLitZ = 7,
    Tex = 8,
    TexZ = 9,
    TexLit = 10,
    TexLitZ = 11,
    TexColor = 12,
    TexColorZ = 13,
    TexColorLit = 14,
    TexColorLitZ = 15,
};

inline constexpr int kRenderModeCount = 16;

constexpr bool HasDepth(RenderMode mode) { return (static_cast<uint8_t>(mode) & 1u) != 0; }
constexpr bool HasLight(RenderMode mode) { return (static_cast<uint8_t>(mode) & 2u) != 0; }
constexpr bool HasColor(RenderMode mode) { return (static_cast<uint8_t>(mode) & 4u) != 0; }
constexpr bool HasTexture(RenderMode mode) { return (static_cast<uint8_t>(mode) & 8u) != 0; }

constexpr RenderMode MakeRenderMode(bool texture, bool color, bool light, bool depth) {
    return static_cast<RenderMode>((texture ? 8u : 0u) | (color ? 4u : 0u) | (light ? 2u : 0u) | (depth ? 1u : 0u));
}

// Varyings a mode carries: 2 for texture, 3 for colour, 1 for light.
constexpr int32_t VaryingCount(RenderMode mode) {
    return (HasTexture(mode) ? 2 : 0) + (HasColor(mode) ? 3 : 0) + (HasLight(mode) ? 1 : 0);
}
