// One vertex on its way from the geometry pipeline to the scan converter.
#pragma once

#include <cstdint>

// After the vertex processor x, y, z, w are 16.16 clip coordinates; after
// projection x and y are 28.4 pixels (y grows downward), z is the depth
// value (its top 16 bits are the depth written) and w is left as it was.
// The varyings are 16.16 and packed from varyings[0] in the order of the
// render mode: u, v (textured), r, g, b (vertex colour), light (lit).
struct PipelineVertex {
    int32_t x;
    int32_t y;
    int32_t z;
    int32_t w;
    int32_t varyings[8];
};

static_assert(sizeof(PipelineVertex) == 48, "twelve 32-bit values");
