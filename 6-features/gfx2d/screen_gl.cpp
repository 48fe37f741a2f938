/*
 * Puts the soft GL front end into a 2D pixel setup and draws textured quads as triangle fans. When
 * all colour factors are 1, the corners are passed as they are; otherwise a copy with eight floats
 * per corner adds the clamped colour.
 */
#include "gfx2d/screen_gl.h"

#include <algorithm>

#include "gfx2d/open_gl_rainbows.h"
#include "softgl/display_list.h"
#include "softgl/soft_gl_state.h"

void SetGlPixelProjection(int32_t x, int32_t y, int32_t w, int32_t h) {
    GlCullFace(kGlFront);
    GlLoadIdentity();
    GlSetDepthTest(0);
    GlViewport(x, y, w, h);
    GlOrtho(0, w, h, 0, -1.0f, 1.0f);
}

namespace {

// A factor above 1 would carry into the neighbouring colour field of the
// pixel; NaN counts as 0.
float ClampFactor(float f) { return f > 0.0f ? std::min(f, 1.0f) : 0.0f; }

}  // namespace

void DrawTexturedQuad(const QuadCorner (&quad)[4], const ColourFactors& colour) {
    if (colour.r == 1.0f && colour.g == 1.0f && colour.b == 1.0f) {
        GlDrawVertexArray(kGlTriangleFan, 4, &quad[0].x, 0, 0, 1, 0, 0);
        return;
    }
    // Clamped once for all four corners: a factor of 1.5 becomes 1, and -0.2 becomes 0.
    const float r = ClampFactor(colour.r), g = ClampFactor(colour.g), b = ClampFactor(colour.b);
    float data[4 * 8];
    for (int32_t i = 0; i < 4; ++i) {
        float* v = data + i * 8;
        v[0] = quad[i].x;
        v[1] = quad[i].y;
        v[2] = quad[i].u;
        v[3] = quad[i].v;
        v[4] = r;
        v[5] = g;
        v[6] = b;
        v[7] = 1.0f;
    }
    GlDrawVertexArray(kGlTriangleFan, 4, data, 0, 0, 1, 1, 1);
}
