/*
 * Setting the pixel projection only clears the soft GL depth-test flag, and drawing a textured
 * quad has no effect.
 */
#include "gfx2d/screen_gl.h"

#include <algorithm>

#include "gfx2d/open_gl_rainbows.h"
#include "softgl/soft_gl_state.h"

void SetGlPixelProjection(int32_t, int32_t, int32_t, int32_t) { gSoftGl.depthTest = 0; }

void DrawTexturedQuad(const QuadCorner (&)[4], const ColourFactors&) {}
