// Rectangles, pixels and lines on the back buffer, the pixel read-back, the
// transparent colours, the alpha setting and polygons.
//
// Coordinates come as floats from the commands. NaN draws nothing; values
// far outside the surface are clipped before any integer arithmetic, so no
// argument can overflow or make a line walk billions of pixels.
#include "gfx2d/primitives.h"

#include <algorithm>
#include <cmath>

#include "device/display_device.h"
#include "gfx2d/module_state.h"
#include "gfx2d/open_gl_rainbows.h"
#include "runtime/int_math.h"
#include "softgl/display_list.h"

GrowArray<PolyVertex> gPolyBuffer;

void ResetPrimitivesState() { gPolyBuffer = GrowArray<PolyVertex>(); }

namespace {

// Rectangle edges beyond this distance from the view's origin are moved to
// it: far outside the surface either way, and the size stays exact enough.
constexpr double kRectangleLimit = 1 << 20;

// start, size (size >= 0) with both edges pulled in to the limit, so that a
// far-away start and a huge size still cover what lies between them.
void LimitSpan(float& start, float& size) {
    if (std::fabs(start) <= kRectangleLimit && size <= kRectangleLimit) return;
    double from = start, to = static_cast<double>(start) + size;
    if (std::isnan(to)) from = -kRectangleLimit, to = kRectangleLimit;  // from -inf across +inf
    from = std::clamp(from, -kRectangleLimit, kRectangleLimit);
    to = std::clamp(to, -kRectangleLimit, kRectangleLimit);
    start = static_cast<float>(from);
    size = static_cast<float>(to - from);
}

// Lines whose end points all lie within this distance of the view's origin
// are drawn exactly as given; longer ones are cut to the surface first.
constexpr int32_t kUnclippedLineLimit = 8192;

uint16_t* SurfacePixel(int64_t x, int64_t y) {
    if (gDisplay.backBuffer == nullptr || x < 0 || y < 0 || x >= gDisplay.width || y >= gDisplay.height) {
        return nullptr;
    }
    return gDisplay.backBuffer + y * gDisplay.width + x;
}

// Cuts the segment to [xmin, xmax] x [ymin, ymax] (Liang-Barsky); false when
// nothing of it lies inside.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double xmin, double ymin, double xmax, double ymax) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - xmin, xmax - x1, y1 - ymin, ymax - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
    }
    const double ox = x1, oy = y1;
    x1 = ox + t0 * dx, y1 = oy + t0 * dy;
    x2 = ox + t1 * dx, y2 = oy + t1 * dy;
    return true;
}

}  // namespace

void OpenGLRainbows::FillRect(float x, float y, float w, float h, uint32_t colour) {
    if (std::isnan(x) || std::isnan(y) || std::isnan(w) || std::isnan(h)) return;
    // A negative size flips the rectangle so that it keeps its starting pixel.
    if (w < 0) {
        x += w + 1;
        w = -w;
    }
    if (h < 0) {
        y += h + 1;
        h = -h;
    }
    LimitSpan(x, w);
    LimitSpan(y, h);
    gDisplay.FillRect(intmath::ToInt32(x), intmath::ToInt32(y), intmath::ToInt32(w), intmath::ToInt32(h),
                      PackColour(colour));
}

void OpenGLRainbows::SetPixel(float x, float y, uint32_t colour) {
    if (std::isnan(x) || std::isnan(y)) return;
    // Tested against the surface, not the view.
    uint16_t* p = SurfacePixel(int64_t{intmath::ToInt32(x)} + gDisplay.viewX, int64_t{intmath::ToInt32(y)} + gDisplay.viewY);
    if (p != nullptr) gDisplay.writer(p, PackColour(colour));
}

void OpenGLRainbows::DrawLine(float x1, float y1, float x2, float y2, uint32_t colour) {
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
    const float limit = static_cast<float>(kUnclippedLineLimit);
    if (std::max({std::fabs(x1), std::fabs(y1), std::fabs(x2), std::fabs(y2)}) > limit) {
        // The surface in view coordinates, one pixel wider all round so that
        // rounding cannot lose the edge pixels.
        // Ends saturated to 32 bits first: the clip in doubles is then exact
        // to well below a pixel.
        double ax = intmath::ToInt32(x1), ay = intmath::ToInt32(y1), bx = intmath::ToInt32(x2), by = intmath::ToInt32(y2);
        const double left = -1.0 - gDisplay.viewX, top = -1.0 - gDisplay.viewY;
        if (!ClipSegment(ax, ay, bx, by, left, top, left + gDisplay.width + 1, top + gDisplay.height + 1)) return;
        x1 = static_cast<float>(std::round(ax)), y1 = static_cast<float>(std::round(ay));
        x2 = static_cast<float>(std::round(bx)), y2 = static_cast<float>(std::round(by));
    }
    gDisplay.DrawLine(intmath::ToInt32(x1), intmath::ToInt32(y1), intmath::ToInt32(x2), intmath::ToInt32(y2),
                      PackColour(colour));
}

uint32_t OpenGLRainbows::GetPixel(int32_t x, int32_t y) const {
    const uint16_t* p = SurfacePixel(int64_t{x} + gDisplay.viewX, int64_t{y} + gDisplay.viewY);
    return p != nullptr ? UnpackColour(*p) : 0;
}

void OpenGLRainbows::SetTransparentColour(uint32_t colour) {
    spriteTransparentColour = colour;
    fontTransparentColour = colour;
}

uint32_t OpenGLRainbows::ReadBackTransparentColour() {
    const uint32_t k = spriteTransparentColour;
    if (k == 0) return 0;
    // Written through the current writer and read back, then put back: the
    // colour as drawing would store it.
    uint32_t r = 0;
    if (uint16_t* p = SurfacePixel(int64_t{gDisplay.viewX} + 4, int64_t{gDisplay.viewY} + 4)) {
        const uint32_t old = UnpackColour(*p);
        gDisplay.writer(p, PackColour(k));
        r = UnpackColour(*p);
        gDisplay.writer(p, PackColour(old));
    }
    // 0x00BBGGRR becomes 0xRRGGBB00.
    return (r & 0xFF) << 24 | ((r >> 8) & 0xFF) << 16 | ((r >> 16) & 0xFF) << 8 | (r >> 24);
}

void OpenGLRainbows::SetAlpha(float a) {
    if (a == 0.0f || std::isnan(a)) {
        gDisplay.SetAlphaMode(0);
        alphaFactor = 1.0f;
        return;
    }
    // The mode goes through a signed 16-bit step, as the display takes it.
    int32_t m = static_cast<int16_t>(static_cast<uint32_t>(intmath::ToInt32(a * 255.0f)) & 0xFFFF);
    if (a > 0.0f) {
        m = std::max(m, 1);
    } else {
        m = std::min(m, -1);
    }
    gDisplay.SetAlphaMode(m);
    alphaFactor = std::min(std::fabs(a), 1.0f);
}

void OpenGLRainbows::BeginPolygon(int32_t n) {
    BindSpriteTexture(n);
    gPolyBuffer.Reserve(8);
    gPolyBuffer.count = 0;
}

void OpenGLRainbows::AddPolygonVertex(int32_t x, int32_t y, float u, float v, uint32_t colour) {
    PolyVertex vertex{static_cast<float>(x), static_cast<float>(y), u, v, 0, 0, 0, 0};
    if (const SpriteInfo* info = gBoundTexture >= 0 ? Info(gBoundTexture) : nullptr) {
        // A slot without a texture size has nothing to map onto.
        vertex.u = info->textureWidth > 0 ? u / static_cast<float>(info->textureWidth) : 0.0f;
        vertex.v = info->textureHeight > 0
                       ? (static_cast<float>(info->imageHeight) - v) / static_cast<float>(info->textureHeight)
                       : 0.0f;
    }
    vertex.r = static_cast<float>(colour & 0xFF) / 255.0f;
    vertex.g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    vertex.b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    vertex.a = colour == spriteTransparentColour ? 0.0f : alphaFactor;
    gPolyBuffer.Append(vertex);
}

void OpenGLRainbows::EndPolygon() {
    const int32_t count = gPolyBuffer.count;
    if (count < 3) return;
    for (int32_t i = 0; i < count; ++i) {
        const PolyVertex& v = gPolyBuffer[i];
        if (std::fabs(v.x) > kPolygonCoordinateLimit || std::fabs(v.y) > kPolygonCoordinateLimit) return;
    }
    GlDrawVertexArray(kGlTriangleFan, count, &gPolyBuffer[0].x, 0, 0, gBoundTexture >= 0 ? 1 : 0, 1, 1);
}
