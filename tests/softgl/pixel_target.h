// Soft GL pointed at a width x height target of the test's own with the
// screen's 2D projection: GL coordinates are pixels, y grows downward.
#pragma once

#include <cstdint>

#include "softgl/soft_gl_state.h"

inline void DrawSoftGlInto(uint16_t* color, uint16_t* depth, int32_t width, int32_t height) {
    GlReset(color, depth, width, height);
    GlViewport(0, 0, width, height);
    GlOrtho(0, width, height, 0, -1.0f, 1.0f);
}
