// Projection, camera and drawing objects through the soft GL front end.
#include <cmath>

#include "engine3d/context3d.h"
#include "gfx2d/open_gl_rainbows.h"
#include "softgl/display_list.h"
#include "softgl/soft_gl_state.h"

namespace {

// Whether a perspective can be made without a division by zero.
bool IsProjectable(float aspect, float nearValue, float farValue, float fovDegrees) {
    // Written as negations so that a NaN aspect fails. A zero viewport height gives infinity or
    // NaN here and is refused.
    if (!(aspect > 0.0f) || !std::isfinite(aspect)) return false;
    if (!(nearValue != farValue) || !std::isfinite(nearValue) || !std::isfinite(farValue)) return false;
    // Multiples of 180 degrees are refused, 0 and negative multiples included. For example, 360
    // gives fmod 0.
    return std::isfinite(fovDegrees) && std::fmod(fovDegrees, 180.0f) != 0.0f;
}

// With a 2D screen the binding is cleared through it by passing -1. Without one, texture 0 is
// bound in the front end directly.
void Unbind(OpenGLRainbows* screen) {
    if (screen != nullptr) {
        screen->BindSpriteTexture(-1);
    } else {
        GlBindTexture(nullptr, 0, 0);
    }
}

}  // namespace

// Resets the view to a known state: up vector +Y, near and far stored, depth test on, culling off
// and no texture bound.
void Rainbows3D::SetPerspective(float nearValue, float farValue, float fovDegrees) {
    if (frameFlag != 0) frameFlag = 0;
    cameraUp[0] = 0;
    cameraUp[1] = 1;
    cameraUp[2] = 0;
    nearPlane = nearValue;
    farPlane = farValue;
    const float width = static_cast<float>(screen != nullptr ? screen->viewportWidth : gSoftGl.targetWidth);
    const float height = static_cast<float>(screen != nullptr ? screen->viewportHeight : gSoftGl.targetHeight);
    // Example: a 640 x 480 viewport gives an aspect of 1.333.
    const float aspect = width / height;
    // When the check fails, the front end keeps its previous projection, though nearPlane and
    // farPlane above already hold the new values.
    if (IsProjectable(aspect, nearValue, farValue, fovDegrees)) GlPerspective(fovDegrees, aspect, nearValue, farValue);
    GlSetDepthTest(1);
    optionFlag = 0;
    ResetLevelZero();
    cullMode = 0;
    GlCullFace(0);
    valuePair[0] = 0;
    valuePair[1] = 0;
    Unbind(screen);
}

void Rainbows3D::SetCamera(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ) {
    cameraEye[0] = eyeX;
    cameraEye[1] = eyeY;
    cameraEye[2] = eyeZ;
    cameraTarget[0] = targetX;
    cameraTarget[1] = targetY;
    cameraTarget[2] = targetZ;
    // Uses the stored up vector, so SetCameraUp must run before SetCamera to take effect.
    // SetPerspective resets the vector to +Y.
    LookAt(eyeX, eyeY, eyeZ, targetX, targetY, targetZ, cameraUp[0], cameraUp[1], cameraUp[2]);
    ResetLevelZero();
}

// Only stores the vector. Nothing changes on screen until the next SetCamera.
void Rainbows3D::SetCameraUp(float x, float y, float z) {
    cameraUp[0] = x;
    cameraUp[1] = y;
    cameraUp[2] = z;
}

// 1 culls back faces, -1 culls front faces and 0 turns culling off. Any other value is stored but
// leaves the front end's culling as it was.
void Rainbows3D::SetCullMode(int32_t mode) {
    cullMode = static_cast<int8_t>(mode);
    if (mode == 0) GlCullFace(0);
    if (mode == 1) GlCullFace(kGlBack);
    if (mode == -1) GlCullFace(kGlFront);
}

void Rainbows3D::DrawPart(MeshObjectX& part, int32_t frame) {
    // A frame must exist both as mesh data and as a recorded list, so a frame without a list draws
    // nothing.
    if (frame < 0 || frame >= part.frames.count || frame >= part.displayLists.count) return;
    // The push and pop keep this part's transform out of later drawing.
    GlPushMatrix();
    ApplyTransformToGl();
    GlCallLists(part.displayLists[frame], 1);
    GlPopMatrix();
}

void Rainbows3D::DrawObject(int32_t n, int32_t frame) {
    Object3DSlot* slot = Slot(n);
    if (slot == nullptr) return;
    // A multi-part slot draws every part with the same frame. A single-part slot draws only its
    // first part.
    if (slot->multiPart != 0) {
        for (MeshObjectX& part : slot->parts) {
            // When the slot has no textures, the binding is cleared before each part so no texture
            // left bound shows on it.
            if (slot->textures.count == 0) Unbind(screen);
            DrawPart(part, frame);
        }
    } else if (slot->parts.count > 0) {
        DrawPart(slot->parts[0], frame);
    }
}
