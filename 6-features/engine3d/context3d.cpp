/*
 * Holds the 3D context's globals and the members that need no drawing. The slot array is sized
 * once in the constructor and emptied slot by slot at destruction, and Slot guards every object
 * number. Several command hooks are empty bodies, and ResetContext3dState puts the globals back to
 * their start values.
 */
#include "engine3d/context3d.h"

#include "device/display_device.h"
#include "engine3d/model_file.h"
#include "engine3d/module_state.h"
#include "runtime/int_math.h"

Rainbows3D* gContext3D = nullptr;
int32_t gTextureSelection3D[3] = {-1, -1, 0};
int32_t gCullSign = 0;

void ResetContext3dState() {
    // Only the pointer is cleared; the context it pointed to is not destroyed here.
    gContext3D = nullptr;
    gTextureSelection3D[0] = gTextureSelection3D[1] = -1;
    gTextureSelection3D[2] = 0;
    gCullSign = 0;
}

void Object3DSlot::Clear() {
    // Each part is cleared with argument 1 before the array storage is released.
    for (MeshObjectX& part : parts) part.Clear(1);
    parts.Release();  // destroys every allocated part, in use or not
    inUse = 0;
    multiPart = 0;
    textures.Release();
}

Rainbows3D::Rainbows3D(OpenGLRainbows* screen) : screen(screen) {
    // Reserved once for every object number, so slot addresses never move.
    slots.Reserve(kObjectSlotCount);
    // Setting count right after Reserve makes all 4096 slots indexable at once.
    slots.count = kObjectSlotCount;
}

Rainbows3D::~Rainbows3D() {
    // Walks the whole capacity from the top down, clearing each slot before the array itself is
    // released.
    for (int32_t i = slots.capacity - 1; i >= 0; --i) slots[i].Clear();
    slots.Release();
}

Object3DSlot* Rainbows3D::Slot(int32_t n) {
    // Both overloads share this bound check: -1 and 4096 give null, 0 and 4095 give a slot.
    if (n < 0 || n >= kObjectSlotCount) return nullptr;
    return &slots[n];
}

const Object3DSlot* Rainbows3D::Slot(int32_t n) const {
    if (n < 0 || n >= kObjectSlotCount) return nullptr;
    return &slots[n];
}

void Rainbows3D::SetFrameFlag(int32_t value) {
    // The cast to uint8_t keeps the low 8 bits, so 257 stores 1.
    const auto flag = static_cast<uint8_t>(value);
    if (frameFlag != flag) frameFlag = flag;
}

void Rainbows3D::ClearDepthBuffer() {
    if (gDisplay.depthBuffer == nullptr || gDisplay.width <= 0 || gDisplay.height <= 0) return;
    // For 640 by 480 that is 307200 entries, each set to the far value.
    const int32_t count = gDisplay.width * gDisplay.height;
    for (int32_t i = 0; i < count; ++i) gDisplay.depthBuffer[i] = 0xFFFF;
}

void Rainbows3D::SetValuePair(float a, float b) {
    valuePair[0] = a;
    valuePair[1] = b;
}

int32_t Rainbows3D::SaveObject(const char* fileName, int32_t n) {
    const Object3DSlot* slot = Slot(n);
    // A null name is rejected before any file is touched.
    if (slot == nullptr || slot->parts.count == 0 || fileName == nullptr) return 0;
    return WriteModelFile(slot->parts[0], fileName);
}

// Hooks with no effect on this platform.
void Rainbows3D::SetIndexedColour(int32_t, uint32_t) {}
void Rainbows3D::SetIndexedColourVectors(int32_t, uint32_t, const float[7], int32_t) {}
void Rainbows3D::SetVector(float, float, float) {}
void Rainbows3D::SetColourAndRange(uint32_t, int32_t, float, float) {}
void Rainbows3D::SetByteTable(const uint8_t*, int32_t) {}
void Rainbows3D::DrawDot3D(const float[3], uint32_t, float) {}
void Rainbows3D::DrawLine3D(const float[3], const float[3], uint32_t, float) {}
void Rainbows3D::DrawSphereShape(const float[3], float, uint32_t, int32_t) {}
void Rainbows3D::DrawBoxShape(const float[3], const float[3], const float[3], const float[3], uint32_t, int32_t) {}

// Truncated like the other numeric arguments, so 2.9 gives 2.
void CmdSetTextureParam(double value) { gTextureSelection3D[2] = intmath::ToInt32(value); }
