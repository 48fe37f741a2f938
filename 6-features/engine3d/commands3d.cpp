/*
 * Converts the runtime's double arguments into the ints, unsigned colours and floats that the 3D
 * context takes, and forwards each command to gContext3D, doing nothing while it is null. The
 * texture selection lives in gTextureSelection3D and the last cull choice in gCullSign, so both
 * outlast any single command. The perspective, texture and drawing commands read and reset them,
 * writing the selection first and then binding it through the screen. Commands that name an object
 * go through ContextFor, which also rejects numbers that have no slot.
 */
#include "engine3d/commands3d.h"

#include <cmath>
#include <vector>

#include "engine3d/context3d.h"
#include "files/archive.h"
#include "gfx2d/open_gl_rainbows.h"
#include "runtime/arrays.h"
#include "runtime/errors.h"
#include "runtime/int_math.h"
#include "runtime/settings.h"

namespace {

using intmath::ToInt32;
using intmath::ToUint32;

float F(double value) { return static_cast<float>(value); }

// The context and slot n, or null when either is missing.
Rainbows3D* ContextFor(double n) {
    // Checking the slot here means the load, save, begin and draw commands never reach the context
    // with a number outside 0..4095.
    if (gContext3D == nullptr || gContext3D->Slot(ToInt32(n)) == nullptr) return nullptr;
    return gContext3D;
}

// Binds whatever gTextureSelection3D[0] holds, including -1 for no texture; without a screen the
// selection is only recorded.
void BindSelection() {
    if (gScreen != nullptr) gScreen->BindSpriteTexture(gTextureSelection3D[0]);
}

// Limits line widths and dot sizes: 0.3 becomes 1, 600 becomes 512, 4.5 stays 4.5.
float ClampWidth(double value) {
    if (value < 1.0) return 1.0f;
    if (value > 512.0) return 512.0f;
    return F(value);
}

}  // namespace

void CmdSetPerspective(double nearValue, double farValue, double fovDegrees) {
    if (gContext3D == nullptr) return;
    gContext3D->SetPerspective(F(nearValue), F(farValue), F(fovDegrees));
    // Culling is reset both in gCullSign and in the context, so a later CmdDrawSprite3D restores 0
    // rather than an older choice.
    gCullSign = 0;
    gContext3D->SetCullMode(0);
    // Only the two sprite entries are cleared; entry 2, the texture parameter, is kept, and the
    // binding of -1 follows.
    gTextureSelection3D[0] = -1;
    gTextureSelection3D[1] = -1;
    BindSelection();
}

void CmdSetCamera(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ) {
    if (gContext3D != nullptr) gContext3D->SetCamera(F(eyeX), F(eyeY), F(eyeZ), F(targetX), F(targetY), F(targetZ));
}

void CmdSetCameraUp(double x, double y, double z) {
    if (gContext3D != nullptr) gContext3D->SetCameraUp(F(x), F(y), F(z));
}

void CmdSetCullMode(double mode) {
    // Reduced to a sign: 2.5 gives 1, -0.1 gives -1; the sign is kept in gCullSign even while the
    // context is missing.
    const int32_t sign = mode == 0.0 ? 0 : mode > 0.0 ? 1 : -1;
    gCullSign = sign;
    if (gContext3D != nullptr) gContext3D->SetCullMode(sign);
}

void CmdEnd3D() {
    if (gScreen != nullptr) gScreen->SetViewport(0, 0, 0, 0);
}

void CmdClearDepthBuffer() {
    if (gContext3D != nullptr) gContext3D->ClearDepthBuffer();
}

void CmdSetTexture(double texture, double secondTexture) {
    const int32_t first = ToInt32(texture);
    const int32_t second = ToInt32(secondTexture);
    // A sprite number at or beyond kSpriteSlotCount changes neither entry; any negative first
    // number is stored as -1, while the second number is stored as given.
    if (first >= kSpriteSlotCount) return;
    gTextureSelection3D[0] = first < 0 ? -1 : first;
    gTextureSelection3D[1] = second;
    BindSelection();
}

void CmdSetNormalMode(double mode) {
    // Examples: 5 gives 2, -4 gives -1.
    if (gContext3D != nullptr) gContext3D->normalMode = ToInt32(mode) % 3;
}

void CmdSetValuePair3D(double a, double b) {
    if (gContext3D != nullptr) gContext3D->SetValuePair(F(a), F(b));
}

void CmdSetOptionFlag3D(double value) {
    if (gContext3D != nullptr) gContext3D->optionFlag = value != 0.0 ? 1 : 0;
}

void CmdPushTransform() {
    if (gContext3D != nullptr) gContext3D->PushTransform();
}

void CmdPopTransform() {
    if (gContext3D != nullptr) gContext3D->PopTransform();
}

void CmdSetMovement(double x, double y, double z) {
    if (gContext3D != nullptr) gContext3D->SetMovement(F(x), F(y), F(z));
}

void CmdSetScale(double x, double y, double z) {
    if (gContext3D != nullptr) gContext3D->SetScale(F(x), F(y), F(z));
}

void CmdAddRotation(double angle, double x, double y, double z) {
    if (gContext3D != nullptr) gContext3D->AddRotation(F(angle), F(x), F(y), F(z));
}

void CmdMultMatrix(NumArray& array) {
    // A size1 of 0 marks a one-dimensional array; the 16 elements are read in index order and
    // handed on unchanged.
    if (array.shape.size0 != 16 || array.shape.size1 != 0) return;
    float m[16];
    for (int32_t k = 0; k < 16; ++k) m[k] = F(*array.ElementAt(k));
    if (gContext3D != nullptr) gContext3D->AddMatrix(m);
}

void CmdLoadObject(const DynString& name, double n) {
    Rainbows3D* context = ContextFor(n);
    if (context == nullptr || gDataArchive == nullptr) return;
    // The resolved path goes to a buffer of its own, never over the name.
    char resolved[kNameBufferSize];
    // A resolution result of 0 returns before LoadObject, which would empty the slot, so the slot
    // keeps its contents.
    if (gDataArchive->ResolveDataFile(name.CStr(), resolved) == 0) return;
    context->LoadObject(resolved, ToInt32(n));
}

void CmdSaveObject(const DynString& name, double n) {
    if (Rainbows3D* context = ContextFor(n)) context->SaveObject(name.CStr(), ToInt32(n));
}

void CmdBeginObject(double n) {
    // Group mode 1 is neither 0 nor 2, so the first group is a strip.
    if (Rainbows3D* context = ContextFor(n)) context->BeginObject(ToInt32(n), 1);
}

void CmdAddVertex(double x, double y, double z, double u, double v, double colour) {
    if (gContext3D != nullptr) gContext3D->AddVertex(F(x), F(y), F(z), F(u), F(v), ToUint32(colour));
}

void CmdNewGroup() {
    // Every group started by this command is of mode 1, a strip.
    if (gContext3D != nullptr) gContext3D->NewGroup(1);
}

void CmdEndObject() {
    if (gContext3D != nullptr) gContext3D->EndObject();
}

void CmdDrawObject(double n, double frame, double, double, double) {
    Rainbows3D* context = ContextFor(n);
    if (context == nullptr) return;
    // Rebinding here makes the object draw with the sprite in gTextureSelection3D[0], whatever the
    // screen had bound last.
    BindSelection();
    context->DrawObject(ToInt32(n), ToInt32(frame));
}

// The frame also fills the unused integer argument; only n and frame reach DrawObject.
void CmdDrawObjectFrame(double n, double frame) { CmdDrawObject(n, frame, frame, 0.0, 0.0); }

void CmdWorldToScreen(double, double, double, double&, double&, double&) {}
void CmdScreenToWorld(double, double, double, double&, double&, double&) {}

void CmdDrawSprite3D(double, double, double, double, double) {
    if (gContext3D == nullptr) return;
    // Cull mode -1 is set around the sprite drawing, then replaced by gCullSign, the last command
    // choice, not by whatever the context held before.
    gContext3D->SetCullMode(-1);
    if (gScreen != nullptr) gScreen->DrawSprite3D();
    gContext3D->SetCullMode(gCullSign);
}

void CmdPrintText3D(const DynString&, double, double, double, double) {
    if (gScreen != nullptr) gScreen->PrintText3D();
}

void CmdDrawLine3D(double x1, double y1, double z1, double x2, double y2, double z2, double width, double colour) {
    if (gContext3D == nullptr) return;
    // The hook may keep the points: they live beyond the call.
    static float from[3], to[3];
    from[0] = F(x1), from[1] = F(y1), from[2] = F(z1);
    to[0] = F(x2), to[1] = F(y2), to[2] = F(z2);
    gContext3D->DrawLine3D(from, to, ToUint32(colour), ClampWidth(width));
}

void CmdDrawDot3D(double x, double y, double z, double size, double colour) {
    if (gContext3D == nullptr) return;
    // Static for the same reason as the line's points above.
    static float point[3];
    point[0] = F(x), point[1] = F(y), point[2] = F(z);
    gContext3D->DrawDot3D(point, ToUint32(colour), ClampWidth(size));
}

void CmdSetIndexedColour3D(double index, double colour) {
    if (gContext3D != nullptr) gContext3D->SetIndexedColour(ToInt32(index), ToUint32(colour));
}

void CmdSetIndexedColourVectors3D(double index, double colour, double a, double b, double c, double d, double e,
                                  double f, double g) {
    if (gContext3D == nullptr) return;
    const float values[7] = {F(a), F(b), F(c), F(d), F(e), F(f), F(g)};
    // gSettingDebug reaches the hook as its last argument.
    gContext3D->SetIndexedColourVectors(ToInt32(index), ToUint32(colour), values, gSettingDebug);
}

void CmdSetVector3D(double x, double y, double z) {
    if (gContext3D != nullptr) gContext3D->SetVector(F(x), F(y), F(z));
}

void CmdSetColourAndRange3D(double colour, double value, double a, double b) {
    if (gContext3D != nullptr) gContext3D->SetColourAndRange(ToUint32(colour), ToInt32(value), F(a), F(b));
}

void CmdSetByteTable3D(NumArray& array) {
    const int32_t count = array.shape.size0;
    // Raising the error ends the program, so the loop below always has at least one element.
    if (array.data == nullptr || count < 1) RaiseRuntimeError(kErrorBadIndex);
    std::vector<uint8_t> table(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Each element is scaled by 255 and only the low byte is kept: 1.0 gives 255, and 2.0
        // gives 510 and so 254.
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(intmath::ToUint32(*array.ElementAt(i) * 255.0) & 255u);
    }
    // The table is built even without a context and freed on return, so the hook gets a pointer
    // valid only for the call.
    if (gContext3D != nullptr) gContext3D->SetByteTable(table.data(), count);
}

// Reserved commands with no effect; CmdReserved3DB always answers 0.
void CmdReserved3DA() {}
double CmdReserved3DB(double, const DynString&, const DynString&) { return 0.0; }
void CmdReserved3DC(const DynString&) {}
