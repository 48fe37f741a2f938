// A small render target for the scan converter's tests: colour and depth
// buffers sized exactly to the target (so ASan sees any stray write), a
// raster state pointing at them, and a rasterizer on that state clipped to
// the whole target.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "raster/pipeline_vertex.h"
#include "raster/raster_state.h"
#include "raster/rasterizer.h"
#include "raster/render_mode.h"

namespace rastertest {

constexpr int32_t kOne = 0x10000;  // 1.0 in 16.16

// A vertex at 28.4 position (x, y) with w = 1.0.
inline PipelineVertex Vertex(int32_t x, int32_t y, int32_t z = 0, std::initializer_list<int32_t> varyings = {}) {
    PipelineVertex v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = kOne;
    int i = 0;
    for (int32_t value : varyings) v.varyings[i++] = value;
    return v;
}

// The same at whole pixel corners.
inline PipelineVertex At(int32_t px, int32_t py, int32_t z = 0, std::initializer_list<int32_t> varyings = {}) {
    return Vertex(px * 16, py * 16, z, varyings);
}

struct Canvas {
    int32_t width;
    int32_t height;
    std::vector<uint16_t> color;
    std::vector<uint16_t> depth;
    std::vector<uint16_t> texture;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    swr::RasterState state;
    swr::RasterizerSubdivAffine rasterizer{state};

    Canvas(int32_t w, int32_t h, uint16_t background = 0)
        : width(w),
          height(h),
          color(static_cast<size_t>(w) * static_cast<size_t>(h), background),
          depth(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFFFF) {
        state.colorKey = 0xF810;
        state.colorKeyEnabled = 1;
        Activate();
        rasterizer.SetClipRect(0, 0, w, h);
        rasterizer.subdividedSpans = 0;
    }
    // The rasterizer holds on to this canvas's state.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Points the state at this canvas and its texture; every draw does it.
    void Activate() {
        state.colorBuffer = color.data();
        state.depthBuffer = depth.data();
        state.pitch = width;
        state.targetWidth = width;
        state.targetHeight = height;
        state.texture = texture.empty() ? nullptr : texture.data();
        state.textureWidth = textureWidth;
        state.textureHeight = textureHeight;
    }

    void Bind(std::vector<uint16_t> texels, int32_t w, int32_t h) {
        texture = std::move(texels);
        textureWidth = w;
        textureHeight = h;
        Activate();
    }

    uint16_t& Pixel(int32_t x, int32_t y) { return color[static_cast<size_t>(y * width + x)]; }
    uint16_t& Depth(int32_t x, int32_t y) { return depth[static_cast<size_t>(y * width + x)]; }

    void Triangle(RenderMode mode, const PipelineVertex& a, const PipelineVertex& b, const PipelineVertex& c) {
        Activate();
        rasterizer.SetRenderMode(mode);
        rasterizer.DrawTriangle(&a, &b, &c);
    }
    void Line(RenderMode mode, const PipelineVertex& a, const PipelineVertex& b) {
        Activate();
        rasterizer.SetRenderMode(mode);
        rasterizer.DrawLine(&a, &b);
    }
    void Point(RenderMode mode, const PipelineVertex& a) {
        Activate();
        rasterizer.SetRenderMode(mode);
        rasterizer.DrawPoint(&a);
    }
};

}  // namespace rastertest
