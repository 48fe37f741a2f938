/*
 * Defines the single gSoftGl and the two calls that point it at colour and depth buffers. Only
 * GlReset also sets the pitch, the colour key, the list being recorded and the depth test.
 */
#include "softgl/soft_gl_state.h"

SoftGlState gSoftGl;

void GlReset(uint16_t* colorBuffer, uint16_t* depthBuffer, int32_t pitch) {
    gSoftGl.colorBuffer = colorBuffer;
    gSoftGl.depthBuffer = depthBuffer;
    gSoftGl.pitch = pitch;
    gSoftGl.colorKey = 0xF810;
    gSoftGl.colorKeyEnabled = 1;
    gSoftGl.currentList = -1;
    gSoftGl.depthTest = 0;
}

void GlSetRenderTarget(uint16_t* colorBuffer, uint16_t* depthBuffer) {
    gSoftGl.colorBuffer = colorBuffer;
    gSoftGl.depthBuffer = depthBuffer;
}
