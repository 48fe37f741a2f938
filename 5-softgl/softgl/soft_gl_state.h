// The state of the software GL front end, one instance gSoftGl: where it
// draws (colour and depth buffers with their pitch and size) and the bound
// texture with its colour key, which make up the raster state its rasterizer
// is handed; the rasterizer and the geometry pipeline, the projection and
// the model-view stack, the switches and the display lists.
//
// The entry points below have GL-like names and act on gSoftGl. Matrices are
// 16.16 and row-major (see gl_matrices.h); float arguments are converted
// with FloatToFixed. There is no matrix mode: GlOrtho, GlFrustum and
// GlPerspective replace the projection, every other matrix call acts on the
// top of the model-view stack.
#pragma once

#include <cstdint>

#include "raster/raster_state.h"
#include "raster/rasterizer.h"
#include "runtime/grow_array.h"
#include "softgl/display_list.h"
#include "softgl/geometry_pipeline.h"

struct SoftGlState : swr::RasterState {
    static constexpr int32_t kMatrixStackSize = 16;

    SoftGlState() = default;
    SoftGlState(const SoftGlState&) = delete;
    SoftGlState& operator=(const SoftGlState&) = delete;

    // Reads the buffers and texture of this state.
    swr::RasterizerSubdivAffine rasterizer{*this};
    // Holds the transform (projection x top of the stack, recomputed by
    // every list draw) and the light direction its vertex processors read.
    GeometryPipeline pipeline{&rasterizer};

    int32_t projection[16] = {};
    int32_t matrixStack[kMatrixStackSize][16] = {};
    int32_t stackDepth = 0;  // index of the top, 0..15
    int32_t lighting = 0;    // nothing turns it on: the lit modes stay unselected
    int32_t depthTest = 0;   // 0 or 1
    int32_t currentList = -1;  // display list being recorded, -1 when none
    GrowArray<DisplayList> lists;

    // Depth-tested drawing may have changed the depth buffer since it was
    // last cleared: set when a list draw installs a depth-tested mode (and by
    // GlReset, which takes a buffer of unknown content).
    uint8_t depthTouched = 1;
    uint8_t depthModeInstalled = 0;  // the rasterizer's routines test depth
};

extern SoftGlState gSoftGl;

// Render target and switches.

// Points the front end at width x height buffers with rows of width pixels
// (once, when the screen is set up) and resets its switches: colour key
// 0xF810 enabled, no list being recorded, no depth test, every display list
// freed, triangles filled by the affine path. The clip rectangle is cut to
// the new size; matrices, texture and viewport are otherwise left alone.
void GlReset(uint16_t* colorBuffer, uint16_t* depthBuffer, int32_t width, int32_t height);
// The new back buffer (same size) after each page flip.
void GlSetRenderTarget(uint16_t* colorBuffer, uint16_t* depthBuffer);
void GlSetDepthTest(int32_t flag);
// Whether the depth buffer needs a clear before depth-tested drawing reads
// it again; whoever clears it then calls GlDepthBufferCleared. Frames
// without depth-tested drawing (all of 2D) need none.
bool GlDepthBufferTouched();
void GlDepthBufferCleared();
// 1028 (GL's front) culls the faces that run clockwise on the screen, 1029
// (GL's back) those that run counter-clockwise, anything else none. Under
// GL's default front face that is the opposite of GL: the screen's 2D set-up
// passes 1028 and keeps the counter-clockwise polygons.
void GlCullFace(int32_t face);
// Binds width x height RGB565 texels; null pixels, or a size below 1x1,
// unbinds (textured lists are then drawn untextured).
void GlBindTexture(const uint16_t* texels, int32_t width, int32_t height);
// Unbinds the texture if it is `texels`: for whoever frees pixels that may
// still be bound.
void GlUnbindTextureIfBound(const uint16_t* texels);
// While enabled, texels equal to key are not drawn.
void GlSetColorKey(uint16_t key, int32_t enabled);
// The viewport mapping and the clip rectangle: x0 = max(x, 0), y0 =
// max(y, 0), x1 = max(x + w, 0), y1 = max(y + h, 0), cut to the target.
void GlViewport(int32_t x, int32_t y, int32_t w, int32_t h);

// Model-view stack.

void GlLoadIdentity();
// Copies the top one level up; ignored when the stack is full (depth 15).
void GlPushMatrix();
// Ignored at depth 0.
void GlPopMatrix();
// top := top x M, m being 16 floats in column-major order.
void GlMultMatrix(const float* m);
// Replaces the top with the viewing matrix of an eye at eye looking at
// centre with the given up direction.
void GlLookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ, float upX,
              float upY, float upZ);

// Projection. GlOrtho and GlFrustum leave the projection as it was when
// left = right, bottom = top or near = far (in 16.16).

// Bounds in whole pixels.
void GlOrtho(int32_t left, int32_t right, int32_t bottom, int32_t top, float nearValue, float farValue);
void GlFrustum(float left, float right, float bottom, float top, float nearValue, float farValue);
// fovy in degrees; the identity when near = far, aspect = 0 or fovy = 0.
void GlPerspective(float fovy, float aspect, float nearValue, float farValue);

// The face codes GlCullFace takes (GL's values).
inline constexpr int32_t kGlFront = 1028;
inline constexpr int32_t kGlBack = 1029;
