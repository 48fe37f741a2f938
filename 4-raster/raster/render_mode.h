// The sixteen render modes of the scan converter: texture (T), vertex
// colour (C), light intensity (L) and depth test (Z), each on or off.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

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

constexpr bool HasDepth(RenderMode mode) { return (static_cast<uint8_t>(mode) & 1u) != 0; }
constexpr bool HasLight(RenderMode mode) { return (static_cast<uint8_t>(mode) & 2u) != 0; }
constexpr bool HasColor(RenderMode mode) { return (static_cast<uint8_t>(mode) & 4u) != 0; }
constexpr bool HasTexture(RenderMode mode) { return (static_cast<uint8_t>(mode) & 8u) != 0; }

constexpr RenderMode MakeRenderMode(bool texture, bool color, bool light, bool depth) {
    return static_cast<RenderMode>((texture ? 8u : 0u) | (color ? 4u : 0u) | (light ? 2u : 0u) | (depth ? 1u : 0u));
}

// A mode's value is its switches as bits, so the modes are exactly the
// values below kRenderModeCount. A further mode needs a further switch, and
// then this count, and every table made by RenderModeTable with it.
inline constexpr int kRenderModeSwitches = 4;
inline constexpr int kRenderModeCount = 1 << kRenderModeSwitches;
static_assert(static_cast<int>(MakeRenderMode(true, true, true, true)) == kRenderModeCount - 1,
              "every combination of the switches is a mode below kRenderModeCount");

// Varyings a mode carries: 2 for texture, 3 for colour, 1 for light.
constexpr int32_t VaryingCount(RenderMode mode) {
    return (HasTexture(mode) ? 2 : 0) + (HasColor(mode) ? 3 : 0) + (HasLight(mode) ? 1 : 0);
}

// One entry per mode, indexed by the mode's value: entry m is what
// make.template operator()<m>() gives, e.g. the instantiation of a routine
// template for that mode.
template <class Entry, class Make>
constexpr std::array<Entry, kRenderModeCount> RenderModeTable(Make make) {
    return [&]<size_t... m>(std::index_sequence<m...>) {
        return std::array<Entry, kRenderModeCount>{make.template operator()<static_cast<RenderMode>(m)>()...};
    }(std::make_index_sequence<kRenderModeCount>{});
}

// The table's entry for mode, or a value-initialised Entry (no routine) for
// a value outside the modes.
template <class Entry>
constexpr Entry RenderModeEntry(const std::array<Entry, kRenderModeCount>& table, RenderMode mode) {
    const size_t m = static_cast<size_t>(mode);
    return m < table.size() ? table[m] : Entry{};
}
