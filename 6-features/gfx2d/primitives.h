// The polygon buffer of the screen object's polygon operations
// (BeginPolygon, AddPolygonVertex, EndPolygon in open_gl_rainbows.h): the
// vertices of the polygon being built, drawn as one triangle fan through the
// soft GL front end.
#pragma once

#include "runtime/grow_array.h"

// One vertex in the float layout GlDrawVertexArray reads with texture
// coordinates and a colour slot: view pixels, texture coordinates already
// divided by the bound sprite's texture size (v counted from the picture's
// bottom edge), colour bytes / 255, and an alpha the renderer does not use
// (0 for the transparent colour, else the alpha factor).
struct PolyVertex {
    float x, y, u, v, r, g, b, a;
};
static_assert(sizeof(PolyVertex) == 8 * sizeof(float));

// Kept between polygons; it only grows.
extern GrowArray<PolyVertex> gPolyBuffer;

// Vertices further than this from the origin cannot be held in the front
// end's 16.16 numbers: a polygon with one draws nothing.
inline constexpr int32_t kPolygonCoordinateLimit = 32767;
