/*
 * Holds the one front-end state, gSoftGl, and the GL-like entry points that set it: target buffers
 * and switches, texture and colour key, culling, viewport, the model-view stack and the
 * projection. Matrix calls other than the projection builders act on the matrix Top() returns, and
 * the projection builders write gSoftGl.projection. ResetSoftGlState runs a fixed sequence:
 * GlReset, unbind, front-face culling, depth 0, identity, then the immediate list's own reset.
 */
#include "softgl/soft_gl_state.h"

#include <algorithm>

#include "raster/fixed_math.h"
#include "softgl/gl_matrices.h"
#include "softgl/module_state.h"

SoftGlState gSoftGl;

namespace {

// The matrix at stackDepth. Push and pop keep stackDepth within 0..kMatrixStackSize - 1, so this
// always indexes inside the stack.
int32_t* Top() { return gSoftGl.matrixStack[gSoftGl.stackDepth]; }

}  // namespace

void ResetSoftGlState() {
    GlReset(nullptr, nullptr, 0, 0);
    GlBindTexture(nullptr, 0, 0);
    GlCullFace(kGlFront);
    // Depth goes to 0 before GlLoadIdentity, so the identity lands in level 0 and the stack is
    // left with one matrix.
    gSoftGl.stackDepth = 0;
    GlLoadIdentity();
    ResetImmediateListState();
}

void GlReset(uint16_t* colorBuffer, uint16_t* depthBuffer, int32_t width, int32_t height) {
    gSoftGl.colorBuffer = colorBuffer;
    gSoftGl.depthBuffer = depthBuffer;
    // The pitch takes width as given, while the size clamps a negative width or height to 0.
    gSoftGl.pitch = width;
    gSoftGl.targetWidth = std::max(width, 0);
    gSoftGl.targetHeight = std::max(height, 0);
    swr::RasterizerSubdivAffine& rasterizer = gSoftGl.rasterizer;
    // The clip rectangle is only ever narrowed here. For example, a clipX1 of 320 under a new
    // width of 240 becomes 240, and a negative width cuts every edge to 0.
    rasterizer.clipX0 = std::min(rasterizer.clipX0, gSoftGl.targetWidth);
    rasterizer.clipY0 = std::min(rasterizer.clipY0, gSoftGl.targetHeight);
    rasterizer.clipX1 = std::min(rasterizer.clipX1, gSoftGl.targetWidth);
    rasterizer.clipY1 = std::min(rasterizer.clipY1, gSoftGl.targetHeight);
    rasterizer.subdividedSpans = 0;
    gSoftGl.colorKey = 0xF810;
    gSoftGl.colorKeyEnabled = 1;
    gSoftGl.currentList = -1;
    gSoftGl.depthTest = 0;
    // Set because the new depth buffer's content is unknown.
    gSoftGl.depthTouched = 1;
    gSoftGl.lists.Release();
}

void GlSetRenderTarget(uint16_t* colorBuffer, uint16_t* depthBuffer) {
    gSoftGl.colorBuffer = colorBuffer;
    gSoftGl.depthBuffer = depthBuffer;
}

void GlSetDepthTest(int32_t flag) { gSoftGl.depthTest = flag != 0 ? 1 : 0; }

bool GlDepthBufferTouched() { return gSoftGl.depthTouched != 0; }

// Routines still installed may test and write depth without being installed
// again.
void GlDepthBufferCleared() { gSoftGl.depthTouched = gSoftGl.depthModeInstalled; }

void GlCullFace(int32_t face) {
    // Any face code other than kGlFront or kGlBack leaves culling off.
    int32_t mode = GeometryPipeline::kCullNone;
    if (face == kGlFront) mode = GeometryPipeline::kCullClockwise;
    if (face == kGlBack) mode = GeometryPipeline::kCullCounterClockwise;
    gSoftGl.pipeline.SetCullMode(mode);
}

void GlBindTexture(const uint16_t* texels, int32_t width, int32_t height) {
    // The pixel rules need at least one texel.
    if (texels == nullptr || width < 1 || height < 1) {
        // Any invalid argument unbinds fully, so the pointer and the size never disagree.
        texels = nullptr;
        width = 0;
        height = 0;
    }
    gSoftGl.texture = texels;
    gSoftGl.textureWidth = width;
    gSoftGl.textureHeight = height;
}

void GlUnbindTextureIfBound(const uint16_t* texels) {
    // A null argument never unbinds, even when no texture is bound.
    if (texels != nullptr && gSoftGl.texture == texels) GlBindTexture(nullptr, 0, 0);
}

void GlSetColorKey(uint16_t key, int32_t enabled) {
    gSoftGl.colorKey = key;
    gSoftGl.colorKeyEnabled = enabled != 0 ? 1 : 0;
}

void GlViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    gSoftGl.pipeline.SetViewport(x, y, w, h);
    gSoftGl.rasterizer.SetClipRect(x, y, w, h);
}

void GlLoadIdentity() { SetIdentityMatrix(Top()); }

void GlPushMatrix() {
    // With 16 levels, a push at depth 15 is ignored.
    if (gSoftGl.stackDepth + 1 >= SoftGlState::kMatrixStackSize) return;
    std::copy(Top(), Top() + 16, gSoftGl.matrixStack[gSoftGl.stackDepth + 1]);
    ++gSoftGl.stackDepth;
}

void GlPopMatrix() {
    if (gSoftGl.stackDepth > 0) --gSoftGl.stackDepth;
}

void GlMultMatrix(const float* m) {
    int32_t rowMajor[16];
    for (int row = 0; row < 4; ++row) {
        // The input is column-major, so row r, column c is m[4c + r]. For example, the translation
        // in m[12], m[13] and m[14] goes to rowMajor[3], [7] and [11].
        for (int column = 0; column < 4; ++column) rowMajor[4 * row + column] = FloatToFixed(m[4 * column + row]);
    }
    // The new matrix multiplies on the right. Passing Top() as both out and a is allowed by
    // MultiplyMatrices.
    MultiplyMatrices(Top(), Top(), rowMajor);
}

void GlLookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ, float upX,
              float upY, float upZ) {
    const int32_t eye[3] = {FloatToFixed(eyeX), FloatToFixed(eyeY), FloatToFixed(eyeZ)};
    const int32_t centre[3] = {FloatToFixed(centreX), FloatToFixed(centreY), FloatToFixed(centreZ)};
    const int32_t up[3] = {FloatToFixed(upX), FloatToFixed(upY), FloatToFixed(upZ)};
    // This replaces the top rather than multiplying into it.
    MakeLookAtMatrix(Top(), eye, centre, up);
}

void GlOrtho(int32_t left, int32_t right, int32_t bottom, int32_t top, float nearValue, float farValue) {
    // The builder's false return is dropped, so degenerate bounds leave the previous projection in
    // place.
    MakeOrthoMatrix(gSoftGl.projection, IntToFixed(left), IntToFixed(right), IntToFixed(bottom), IntToFixed(top),
                    FloatToFixed(nearValue), FloatToFixed(farValue));
}

void GlFrustum(float left, float right, float bottom, float top, float nearValue, float farValue) {
    MakeFrustumMatrix(gSoftGl.projection, FloatToFixed(left), FloatToFixed(right), FloatToFixed(bottom),
                      FloatToFixed(top), FloatToFixed(nearValue), FloatToFixed(farValue));
}

void GlPerspective(float fovy, float aspect, float nearValue, float farValue) {
    MakePerspectiveMatrix(gSoftGl.projection, FloatToFixed(fovy), FloatToFixed(aspect), FloatToFixed(nearValue),
                          FloatToFixed(farValue));
}
