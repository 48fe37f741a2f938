// The context's transform stack: each level keeps a short program and turns
// it into one matrix only when a draw, a push or a query needs it.
#include <cmath>

#include "engine3d/context3d.h"
#include "engine3d/matrix4.h"
#include "softgl/soft_gl_state.h"

namespace {

// Multiplying degrees by this gives radians: 90 degrees become about 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;

// Makes the level add nothing to its base. It has no matrices or rotations, a scale of 1 and no
// movement, and the base is copied in as the finished matrix, so a query needs no composing until
// something is added.
void StartLevel(TransformLevel& level, const float base[16]) {
    level.matrixCount = 0;
    level.rotationCount = 0;
    level.scale[0] = level.scale[1] = level.scale[2] = 1.0f;
    level.move[0] = level.move[1] = level.move[2] = 0.0f;
    matrix4::Copy(level.composed, base);
    level.composedValid = 1;
}

// The rotation of one entry as a 4x4 matrix; false when its axis is too
// short to give a direction (the entry is then skipped).
bool RotationMatrix(const RotationEntry& entry, float r[16]) {
    const float radians = entry.angle * kDegreesToRadians;
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    const float x = entry.x, y = entry.y, z = entry.z;
    matrix4::SetIdentity(r);
    // r(row, column) lives at r[4 * column + row].
    auto at = [r](int row, int column) -> float& { return r[4 * column + row]; };
    // An axis along x alone uses only the sign of its component, whatever its length. The same
    // holds for y and z below, and these exact entries skip the normalizing of the general case.
    if (x != 0 && y == 0 && z == 0) {
        const float sign = x > 0 ? 1.0f : -1.0f;
        at(1, 1) = c;
        at(1, 2) = -sign * s;
        at(2, 1) = sign * s;
        at(2, 2) = c;
        return true;
    }
    if (x == 0 && y != 0 && z == 0) {
        const float sign = y > 0 ? 1.0f : -1.0f;
        at(0, 0) = c;
        at(0, 2) = sign * s;
        at(2, 0) = -sign * s;
        at(2, 2) = c;
        return true;
    }
    // For example, 90 degrees about (0, 0, 2) gives cos 0 and sin 1, so at(0, 1) = -1 and at(1, 0)
    // = 1. That turns (1, 0, 0) into (0, 1, 0); the length 2 plays no part.
    if (x == 0 && y == 0 && z != 0) {
        const float sign = z > 0 ? 1.0f : -1.0f;
        at(0, 0) = c;
        at(0, 1) = -sign * s;
        at(1, 0) = sign * s;
        at(1, 1) = c;
        return true;
    }
    // Any other axis is scaled to unit length and goes through the general axis-angle formula
    // below, with t = 1 - cos.
    const float length = std::sqrt(x * x + y * y + z * z);
    // Also refuses NaN axes: the comparison is false for them.
    if (!(static_cast<double>(length) > 0.0001)) return false;
    const float ux = x / length, uy = y / length, uz = z / length;
    const float t = 1.0f - c;
    at(0, 0) = c + t * ux * ux;
    at(0, 1) = t * ux * uy - s * uz;
    at(0, 2) = t * ux * uz + s * uy;
    at(1, 0) = t * ux * uy + s * uz;
    at(1, 1) = c + t * uy * uy;
    at(1, 2) = t * uy * uz - s * ux;
    at(2, 0) = t * ux * uz - s * uy;
    at(2, 1) = t * uy * uz + s * ux;
    at(2, 2) = c + t * uz * uz;
    return true;
}

}  // namespace

void Rainbows3D::ResetLevelZero() {
    depth = 0;
    pushesBeyondTop = 0;
    float identity[16];
    matrix4::SetIdentity(identity);
    StartLevel(levels[0], identity);
}

// Composes the current level first, because the new level takes that finished matrix as its base.
void Rainbows3D::PushTransform() {
    ComposeTransform();
    // At the top level a push changes nothing but the count of pushes past it, and the matching
    // pops use that count up before any level is left.
    if (depth >= kTransformLevelCount - 1) {
        ++pushesBeyondTop;
        return;
    }
    ++depth;
    StartLevel(levels[depth], levels[depth - 1].composed);
}

void Rainbows3D::PopTransform() {
    if (pushesBeyondTop > 0) {
        --pushesBeyondTop;
        return;
    }
    // Once no pushes past the top remain, a pop returns to the level beneath. At level 0 a pop
    // resets the stack instead of going below it.
    if (depth > 0) {
        --depth;
    } else {
        ResetLevelZero();
    }
}

namespace {

// Drops the level's rotations and added matrices and restores its base, which is the parent's
// finished matrix or the identity at level 0. Scale and movement are left for the caller to set.
void RestartFromBase(TransformLevel& level, const TransformLevel* parent) {
    if (parent != nullptr) {
        matrix4::Copy(level.composed, parent->composed);
    } else {
        matrix4::SetIdentity(level.composed);
    }
    level.composedValid = 0;
    level.rotationCount = 0;
    level.matrixCount = 0;
}

}  // namespace

// Setting a movement discards the level's rotations and added matrices but keeps its scale.
void Rainbows3D::SetMovement(float x, float y, float z) {
    TransformLevel& level = levels[depth];
    RestartFromBase(level, depth > 0 ? &levels[depth - 1] : nullptr);
    level.move[0] = x;
    level.move[1] = y;
    level.move[2] = z;
}

// Setting a scale discards the level's rotations and added matrices but keeps its movement.
void Rainbows3D::SetScale(float x, float y, float z) {
    TransformLevel& level = levels[depth];
    RestartFromBase(level, depth > 0 ? &levels[depth - 1] : nullptr);
    level.scale[0] = x;
    level.scale[1] = y;
    level.scale[2] = z;
}

void Rainbows3D::AddRotation(float angle, float x, float y, float z) {
    TransformLevel& level = levels[depth];
    level.composedValid = 0;
    if (level.rotationCount < kLevelRotationLimit) level.rotations[level.rotationCount++] = {angle, x, y, z};
}

void Rainbows3D::AddMatrix(const float m[16]) {
    TransformLevel& level = levels[depth];
    level.composedValid = 0;
    if (level.matrixCount < kLevelMatrixLimit) matrix4::Copy(level.matrices[level.matrixCount++], m);
}

// Multiplies the level's parts onto composed, each on the right, in this order: added matrices,
// movement, rotations from last to first, then scale. A vertex is therefore scaled first, then
// turned, then moved, and finally put through the added matrices.
void Rainbows3D::ComposeTransform() {
    TransformLevel& level = levels[depth];
    // A finished level is returned untouched, so repeated queries cost nothing.
    if (level.composedValid == 1) return;
    float* m = level.composed;
    for (int32_t k = 0; k < level.matrixCount; ++k) matrix4::MultiplyOnRight(m, level.matrices[k]);
    // A zero movement is skipped. A movement goes into entries 12 to 14, the fourth column of the
    // column-major layout.
    if (level.move[0] != 0 || level.move[1] != 0 || level.move[2] != 0) {
        float t[16];
        matrix4::SetIdentity(t);
        t[12] = level.move[0];
        t[13] = level.move[1];
        t[14] = level.move[2];
        matrix4::MultiplyOnRight(m, t);
    }
    // The last appended first, so a vertex turns by the first appended first.
    for (int32_t i = level.rotationCount - 1; i >= 0; --i) {
        float r[16];
        if (RotationMatrix(level.rotations[i], r)) matrix4::MultiplyOnRight(m, r);
    }
    if (level.scale[0] != 1 || level.scale[1] != 1 || level.scale[2] != 1) {
        float s[16];
        matrix4::SetIdentity(s);
        s[0] = level.scale[0];
        s[5] = level.scale[1];
        s[10] = level.scale[2];
        matrix4::MultiplyOnRight(m, s);
    }
    level.composedValid = 1;
}

// Composes on demand and returns the level's own storage, which a later change to this level
// rewrites.
const float* Rainbows3D::CurrentTransform() {
    ComposeTransform();
    return levels[depth].composed;
}

void Rainbows3D::ApplyTransformToGl() { GlMultMatrix(CurrentTransform()); }

void Rainbows3D::LookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ, float upX,
                        float upY, float upZ) {
    GlLookAt(eyeX, eyeY, eyeZ, centreX, centreY, centreZ, upX, upY, upZ);
}
