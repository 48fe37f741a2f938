// What the 2D side asks of the soft GL front end, in one place: a pixel
// projection for the viewport, and textured quads for animation frames.
#pragma once

#include <cstdint>

struct ColourFactors;

// Culling of back faces, identity model-view, no depth test, the GL
// viewport at x, y, w, h (unclipped) and an orthographic projection that
// maps GL coordinates 1:1 to viewport pixels, y growing downwards.
void SetGlPixelProjection(int32_t x, int32_t y, int32_t w, int32_t h);

// One corner of a textured quad: view pixels and texture coordinates.
struct QuadCorner {
    float x;
    float y;
    float u;
    float v;
};
static_assert(sizeof(QuadCorner) == 4 * sizeof(float), "the front end reads the quad as packed floats");

// Draws the quad as a fan of two triangles (0, 1, 2) and (0, 2, 3) with the
// bound texture. Colour factors other than all 1 are clamped to 0..1 and
// given to every corner as its vertex colour.
void DrawTexturedQuad(const QuadCorner (&quad)[4], const ColourFactors& colour);
