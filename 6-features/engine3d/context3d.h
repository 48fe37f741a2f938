// The 3D engine's context: one instance, made by engine start-up and kept
// until the process ends. It owns the 4096 object slots, its own transform
// stack (separate from the soft GL matrix stack, onto which a level's
// composed matrix is multiplied when a part is drawn), the camera and
// projection settings, and a pointer to the screen for textures and the
// viewport.
//
// Object numbers name slots 0..kObjectSlotCount - 1. Every operation that
// takes an object number ignores numbers outside that range: nothing is
// indexed, queries answer "no hit" / 0, SaveObject reports failure.
#pragma once

#include <cstdint>

#include "runtime/grow_array.h"
#include "engine3d/mesh.h"

class OpenGLRainbows;

constexpr int32_t kObjectSlotCount = 4096;
constexpr int32_t kTransformLevelCount = 16;
// Per level: appended matrices and rotations beyond these are not stored.
constexpr int32_t kLevelMatrixLimit = 16;
constexpr int32_t kLevelRotationLimit = 16;

struct Object3DSlot {
    // Empties the slot: parts and their storage freed, texture list freed,
    // both flags 0.
    void Clear();

    uint8_t inUse = 0;      // 1 once a model, scene list or built object is stored
    uint8_t multiPart = 0;  // 1 when filled from a scene list: drawing draws every part
    GrowArray<MeshObjectX> parts;
    // Only the count matters: the scene list's texture count.
    GrowArray<int32_t> textures;
};

struct RotationEntry {
    float angle;  // degrees
    float x, y, z;  // axis: only direction and signs matter
};

// One level of the transform stack: a base matrix plus a short program
// (appended matrices, one movement, rotations, one scaling), turned into one
// matrix only when someone needs it.
struct TransformLevel {
    int32_t matrixCount = 0;
    int32_t rotationCount = 0;
    RotationEntry rotations[kLevelRotationLimit] = {};
    float scale[3] = {1, 1, 1};
    float move[3] = {0, 0, 0};
    float matrices[kLevelMatrixLimit][16] = {};
    float composed[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // base, or the result once composed
    int32_t composedValid = 1;  // 0 while the program must be composed again
};

class Rainbows3D {
public:
    // Object slots start empty; transform-stack depth and frame flag 0. The
    // screen is kept for binding sprites as textures.
    explicit Rainbows3D(OpenGLRainbows* screen);
    // Releases every slot.
    virtual ~Rainbows3D();

    Rainbows3D(const Rainbows3D&) = delete;
    Rainbows3D& operator=(const Rainbows3D&) = delete;

    // Stores the low 8 bits of value when they differ from the flag held.
    void SetFrameFlag(int32_t value);
    // Fills the display's depth buffer with the far value 0xFFFF, as every
    // frame starts, so depth-tested drawing can draw again.
    void ClearDepthBuffer();
    void SetValuePair(float a, float b);
    // Writes part 0 of slot n as a binary model file. The file is written
    // fresh and renamed over fileName, so a failed save leaves the old file.
    // Returns 1 on success; 0 when the write failed, n names no slot or the
    // slot has no parts (then nothing is written).
    int32_t SaveObject(const char* fileName, int32_t n);

    // Building an object by code (object_building.cpp). BeginObject empties
    // slot n keeping its storage and starts one part with one frame and a
    // first group; NewGroup starts a group of separate triangles (mode 0), a
    // fan (2) or a strip (any other); AddVertex appends a vertex; EndObject
    // packs, gives normals by normalMode, compiles and bounds the object (an
    // object of two records or fewer stays empty) and marks the slot in use.
    // Without a BeginObject the other three do nothing; an n outside the
    // slots is ignored.
    void BeginObject(int32_t n, int32_t groupMode);
    void NewGroup(int32_t groupMode);
    void AddVertex(float x, float y, float z, float u, float v, uint32_t colour);
    void EndObject();
    // Empties slot n and fills it from a model file or (first bytes ";ZZW") a
    // scene list. 1 when loaded; 0 (the slot not in use) when the file is
    // missing, unreadable, too large for the memory there is ("# malloc
    // error" and the name) or holds no vertices in its first frame.
    int32_t LoadObject(const char* fileName, int32_t n);
    // Fills an emptied slot from the scene list fileName (scene_list.cpp):
    // one part per model of section "objects", the texture count of section
    // "textures" (whose images are read with colourKey, 0x00BBGGRR). Always
    // 1; what cannot be read or held stays empty.
    int32_t LoadSceneList(const char* fileName, Object3DSlot& slot, uint32_t colourKey);

    // Camera, projection and drawing (drawing3d.cpp).
    // Perspective over the screen's viewport aspect, depth test on, culling
    // off, no texture, transform stack reset, camera up (0, 1, 0). A
    // projection that cannot be made (aspect not above 0, near = far, a field
    // of view that is a multiple of 180 degrees, or NaN) leaves the projection
    // as it was; the rest still happens.
    void SetPerspective(float nearValue, float farValue, float fovDegrees);
    // The viewing transform onto the front end's current matrix; the
    // transform stack reset.
    void SetCamera(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ);
    void SetCameraUp(float x, float y, float z);
    // 0 no culling, 1 back faces, -1 front faces; any other value is stored
    // and leaves the front end's culling as it was.
    void SetCullMode(int32_t mode);
    // Every part of a scene-list slot (untextured when the list named no
    // textures), else part 0, at the given animation frame under the current
    // transform level. Slots and frames that do not exist draw nothing.
    void DrawObject(int32_t n, int32_t frame);
    void DrawPart(MeshObjectX& part, int32_t frame);

    // Slot n, or null when n is outside 0..kObjectSlotCount - 1.
    Object3DSlot* Slot(int32_t n);
    const Object3DSlot* Slot(int32_t n) const;

    // Transform stack. Every operation works on levels[depth].
    // Composes the current level and starts a child level whose base is its
    // result. At the top level (depth 15) there is no level to push: the push
    // is counted but changes nothing, and the matching pop only uncounts it,
    // so that the levels below stay paired with their pushes.
    void PushTransform();
    // Back to the parent level; at depth 0 level 0 is reset instead.
    void PopTransform();
    // Restart the level from its base with a new movement (scale kept).
    void SetMovement(float x, float y, float z);
    // Restart the level from its base with a new scaling (movement kept).
    void SetScale(float x, float y, float z);
    void AddRotation(float angle, float x, float y, float z);
    void AddMatrix(const float m[16]);
    // Brings levels[depth].composed up to date. A level composed before and
    // changed since by AddRotation or AddMatrix applies its whole program
    // again on top of its earlier result.
    void ComposeTransform();
    // depth 0, level 0 the identity.
    void ResetLevelZero();
    // The current level's composed matrix (composed first).
    const float* CurrentTransform();
    // Multiplies the current level's composed matrix onto the top of the
    // soft GL matrix stack, as drawing a part does.
    void ApplyTransformToGl();
    // Hands the viewing transform straight to the soft GL front end.
    void LookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ, float upX, float upY,
                float upZ);

    // Collision queries against frame f of a part, or of every part of slot
    // n, placed by the current transform level (composed first). The query
    // shape is carried into the mesh's own space: for a rotation and a
    // movement by the rigid inverse, for any other transform by the full
    // affine inverse. Rays carry over exactly (distances stay world
    // distances); under a scaling, boxes and cones are tested against the
    // triangles moved into world space instead, since a scaling can shear a
    // box or a cone. A sphere under a scaling becomes a sphere of radius
    // r x the largest stretch of the inverse: exact for a uniform scaling, a
    // bound that never misses a touch (but may report one a little early)
    // for a non-uniform one. A transform that flattens space (a zero scale)
    // gives no hit. Frames a part does not have and frames with fewer than
    // three triangle records give no hit.
    int32_t CollideSphere(const MeshObjectX& part, int32_t f, float radius, float x, float y, float z);
    int32_t CollideBox(const MeshObjectX& part, int32_t f, const float centre[3], const float a1[3],
                       const float a2[3], const float a3[3]);
    // Distance along the normalised direction to the nearest hit ahead, else
    // the negative distance to the nearest hit behind, else 0. A direction
    // too short to normalise (squared length <= 1e-7) measures in its units.
    float CollideRay(const MeshObjectX& part, int32_t f, float ox, float oy, float oz, float dx, float dy, float dz);
    // The solid cone from apex along axis with the given half-angle.
    int32_t CollideCone(const MeshObjectX& part, int32_t f, float apexX, float apexY, float apexZ, float axisX,
                        float axisY, float axisZ, float halfAngleDegrees);

    int32_t CollideObjectSphere(int32_t n, int32_t f, float radius, float x, float y, float z);
    int32_t CollideObjectBox(int32_t n, int32_t f, const float centre[3], const float a1[3], const float a2[3],
                             const float a3[3]);
    float CollideObjectRay(int32_t n, int32_t f, float ox, float oy, float oz, float dx, float dy, float dz);
    float CollideObjectCone(int32_t n, int32_t f, float apexX, float apexY, float apexZ, float axisX, float axisY,
                            float axisZ, float halfAngleDegrees);

    // Hooks of the 3D commands that do nothing on this platform.
    void SetIndexedColour(int32_t index, uint32_t colour);
    void SetIndexedColourVectors(int32_t index, uint32_t colour, const float values[7], int32_t debug);
    void SetVector(float x, float y, float z);
    void SetColourAndRange(uint32_t colour, int32_t value, float a, float b);
    void SetByteTable(const uint8_t* table, int32_t count);
    void DrawDot3D(const float point[3], uint32_t colour, float size);
    void DrawLine3D(const float from[3], const float to[3], uint32_t colour, float width);
    void DrawSphereShape(const float centre[3], float radius, uint32_t colour, int32_t width);
    void DrawBoxShape(const float centre[3], const float a1[3], const float a2[3], const float a3[3],
                      uint32_t colour, int32_t width);

    GrowArray<Object3DSlot> slots;
    uint8_t frameFlag = 0;  // written by SetFrameFlag, read by nothing
    int8_t cullMode = 0;
    TransformLevel levels[kTransformLevelCount];
    int32_t depth = 0;  // current level, 0..15
    // Pushes beyond the top level not yet popped.
    int32_t pushesBeyondTop = 0;
    float valuePair[2] = {0, 0};
    uint8_t optionFlag = 0;
    OpenGLRainbows* screen = nullptr;
    float cameraUp[3] = {0, 1, 0};
    float cameraEye[3] = {0, 0, 0};
    float cameraTarget[3] = {0, 0, 1};
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    // 0 no vertex normals for built objects, 1 computed, 2 computed with
    // vertices of equal position welded.
    int32_t normalMode = 2;
};

// Null before start-up.
extern Rainbows3D* gContext3D;

// The slot being built by code, -1 when none.
extern int32_t gBuildSlot;

// Texture selection handed to the texture binder of the 3D drawing commands:
// sprite bound (-1 none), a second sprite, the texture parameter. Starts as
// (-1, -1, 0).
extern int32_t gTextureSelection3D[3];
// The cull mode last chosen by the cull command (0, 1 or -1).
extern int32_t gCullSign;

// Third value of gTextureSelection3D := value truncated to an integer.
void CmdSetTextureParam(double value);
