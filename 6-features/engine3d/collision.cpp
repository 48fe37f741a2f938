// Collision queries: the query shape moves into the mesh's space, the mesh
// never moves.
#include <algorithm>
#include <cmath>

#include "engine3d/context3d.h"
#include "engine3d/geometry.h"
#include "engine3d/matrix4.h"
#include "engine3d/queries.h"
#include "engine3d/query_culls.h"
#include "engine3d/triangle_tree.h"
#include "runtime/int_math.h"
#include "runtime/settings.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// World space to the mesh space of the current transform level.
struct MeshSpace {
    float toMesh[16];
    float toWorld[16];
    bool rigid;
    float stretch;  // the largest factor by which toMesh stretches lengths

    Vec3 Point(Vec3 p) const {
        TransformPoint(toMesh, p);
        return p;
    }
    // A vector of the query, carried as the difference of two points.
    Vec3 Vector(Vec3 base, Vec3 v) const { return Point(base + v) - Point(base); }
};

// False when the transform cannot be inverted (a zero scale, NaN).
bool EnterMeshSpace(Rainbows3D& context, MeshSpace& space) {
    matrix4::Copy(space.toWorld, context.CurrentTransform());
    matrix4::Copy(space.toMesh, space.toWorld);
    space.rigid = IsRigidMatrix(space.toWorld);
    if (space.rigid) {
        InvertRigidMatrix(space.toMesh);
        space.stretch = 1.0f;
        return true;
    }
    if (!InvertAffineMatrix(space.toMesh)) return false;
    space.stretch = LargestStretch(space.toMesh);
    return true;
}

// Frame f's triangle list, or null when the part has no such frame or the
// frame holds no whole triangle.
const MeshFrame* QueryFrame(const MeshObjectX& part, int32_t f) {
    if (f < 0 || f >= part.frames.count) return nullptr;
    const MeshFrame& frame = part.frames[f];
    return frame.triangles.count > 2 ? &frame : nullptr;
}

Vec3 Position(const MeshVertex& v) { return {v.x, v.y, v.z}; }

void Triangle(const MeshFrame& frame, int32_t k, Vec3 out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = Position(frame.triangles[3 * k + i]);
}

Vec3 ToVec3(const float v[3]) { return {v[0], v[1], v[2]}; }

float SquaredDistance(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return Dot(d, d);
}

// Keeps the nearest hit ahead in ahead and the nearest behind in behind.
void KeepNearest(float t, float& ahead, float& behind) {
    if (t > 0 && (ahead == 0 || t < ahead)) ahead = t;
    if (t < 0 && (behind == 0 || t > behind)) behind = t;
}

}  // namespace

int32_t Rainbows3D::CollideSphere(const MeshObjectX& part, int32_t f, float radius, float x, float y, float z) {
    const MeshFrame* frame = QueryFrame(part, f);
    if (frame == nullptr) return 0;
    MeshSpace space;
    if (!EnterMeshSpace(*this, space)) return 0;
    const Vec3 centre = space.Point({x, y, z});
    const float r = space.rigid ? radius : radius * space.stretch;

    const float reach = r + frame->radius;
    if (reach * reach < SquaredDistance(centre, ToVec3(frame->centre))) return 0;
    // A sphere holding the first vertex touches, even when it holds the
    // whole object and crosses no triangle.
    if (r * r >= SquaredDistance(centre, Position(frame->triangles[0]))) return 1;
    const bool touch = frame->QueryTree().Walk(
        [&](const TriangleTree::Node& node) { return SphereMayReach(node, centre, r); },
        [&](int32_t k) {
            Vec3 corners[3];
            Triangle(*frame, k, corners);
            return SphereMayReach(corners, centre, r) && TestSpherePolygon(corners, centre, 3, r) != 0;
        });
    return touch ? 1 : 0;
}

int32_t Rainbows3D::CollideBox(const MeshObjectX& part, int32_t f, const float centreIn[3], const float a1In[3],
                               const float a2In[3], const float a3In[3]) {
    const MeshFrame* frame = QueryFrame(part, f);
    if (frame == nullptr) return 0;
    MeshSpace space;
    if (!EnterMeshSpace(*this, space)) return 0;
    const Vec3 world = ToVec3(centreIn);
    const Vec3 centre = space.Point(world);
    const Vec3 a1 = space.Vector(world, ToVec3(a1In));
    const Vec3 a2 = space.Vector(world, ToVec3(a2In));
    const Vec3 a3 = space.Vector(world, ToVec3(a3In));

    // Reach of the box from its centre. Under a rotation its axes stay as
    // given; otherwise they may no longer be orthogonal, and the farthest
    // corner bounds the box.
    float reach;
    if (space.rigid) {
        reach = Length(ToVec3(a1In) + ToVec3(a2In) + ToVec3(a3In));
    } else {
        reach = std::max(std::max(Length(a1 + a2 + a3), Length(a1 + a2 - a3)),
                         std::max(Length(a1 - a2 + a3), Length(a1 - a2 - a3)));
    }
    reach += frame->radius;
    if (reach * reach < SquaredDistance(centre, ToVec3(frame->centre))) return 0;
    const TriangleTree& tree = frame->QueryTree();
    bool overlap;
    if (space.rigid) {
        overlap = tree.Walk(
            [&](const TriangleTree::Node& node) { return !BoxQuerySeparates(node.box, centre, a1, a2, a3); },
            [&](int32_t k) {
                Vec3 corners[3];
                Triangle(*frame, k, corners);
                return TestBoxTriangles(centre, a1, a2, a3, corners[0], corners[1], corners[2]) != 0;
            });
        return overlap ? 1 : 0;
    }
    // A scaling can shear the box in mesh space, and the box test's axes
    // separate only boxes with orthogonal axes: test the triangles where
    // they are, against the box as given.
    const Vec3 b1 = ToVec3(a1In), b2 = ToVec3(a2In), b3 = ToVec3(a3In);
    overlap = tree.Walk(
        [&](const TriangleTree::Node& node) {
            return !BoxQuerySeparates(TransformedBox(space.toWorld, node.box), world, b1, b2, b3);
        },
        [&](int32_t k) {
            Vec3 corners[3];
            Triangle(*frame, k, corners);
            for (Vec3& corner : corners) TransformPoint(space.toWorld, corner);
            return TestBoxTriangles(world, b1, b2, b3, corners[0], corners[1], corners[2]) != 0;
        });
    return overlap ? 1 : 0;
}

float Rainbows3D::CollideRay(const MeshObjectX& part, int32_t f, float ox, float oy, float oz, float dx, float dy,
                             float dz) {
    const MeshFrame* frame = QueryFrame(part, f);
    if (frame == nullptr) return 0;
    const Vec3 origin{ox, oy, oz};
    const Vec3 end = origin + Normalised({dx, dy, dz});
    MeshSpace space;
    if (!EnterMeshSpace(*this, space)) return 0;
    // Affine maps keep ratios along a line, so the line parameter in mesh
    // space is the distance along the normalised world direction.
    const Vec3 p0 = space.Point(origin);
    const Vec3 p1 = space.Point(end);
    const LineCull line(p0, p1);
    // The nearest hits do not depend on the order the triangles come in.
    float ahead = 0, behind = 0;
    frame->QueryTree().Walk([&](const TriangleTree::Node& node) { return line.MayEnter(node); },
                            [&](int32_t k) {
                                Vec3 corners[3];
                                Triangle(*frame, k, corners);
                                if (line.MayHit(corners))
                                    KeepNearest(TestSegmentTriangle(corners, p0, p1), ahead, behind);
                                return false;
                            });
    return ahead != 0 ? ahead : behind;
}

int32_t Rainbows3D::CollideCone(const MeshObjectX& part, int32_t f, float apexX, float apexY, float apexZ,
                                float axisX, float axisY, float axisZ, float halfAngleDegrees) {
    const float cosA = std::cos(halfAngleDegrees * kDegreesToRadians);
    const MeshFrame* frame = QueryFrame(part, f);
    if (frame == nullptr) return 0;
    const Vec3 worldApex{apexX, apexY, apexZ};
    const Vec3 worldAxis = Normalised({axisX, axisY, axisZ});
    MeshSpace space;
    if (!EnterMeshSpace(*this, space)) return 0;
    if (space.rigid) {
        const Vec3 apex = space.Point(worldApex);
        const Vec3 axis = space.Vector(worldApex, worldAxis);
        const bool hit = frame->QueryTree().Walk(
            [&](const TriangleTree::Node& node) { return ConeMayReach(node, axis, apex, cosA * cosA); },
            [&](int32_t k) {
                Vec3 corners[3];
                Triangle(*frame, k, corners);
                return TestConeTriangle(axis, apex, cosA, corners) != 0;
            });
        return hit ? 1 : 0;
    }
    // A scaling changes a cone's angles and a triangle's shape: test every
    // triangle where it is.
    Vec3 corners[3];
    for (int32_t k = 0; k < frame->triangles.count / 3; ++k) {
        Triangle(*frame, k, corners);
        for (Vec3& corner : corners) TransformPoint(space.toWorld, corner);
        if (TestConeTriangle(worldAxis, worldApex, cosA, corners)) return 1;
    }
    return 0;
}

int32_t Rainbows3D::CollideObjectSphere(int32_t n, int32_t f, float radius, float x, float y, float z) {
    const Object3DSlot* slot = Slot(n);
    if (slot == nullptr) return 0;
    for (const MeshObjectX& part : slot->parts)
        if (CollideSphere(part, f, radius, x, y, z)) return 1;
    return 0;
}

int32_t Rainbows3D::CollideObjectBox(int32_t n, int32_t f, const float centre[3], const float a1[3],
                                     const float a2[3], const float a3[3]) {
    const Object3DSlot* slot = Slot(n);
    if (slot == nullptr) return 0;
    for (const MeshObjectX& part : slot->parts)
        if (CollideBox(part, f, centre, a1, a2, a3)) return 1;
    return 0;
}

float Rainbows3D::CollideObjectRay(int32_t n, int32_t f, float ox, float oy, float oz, float dx, float dy, float dz) {
    const Object3DSlot* slot = Slot(n);
    if (slot == nullptr) return 0;
    float ahead = 0, behind = 0;
    for (const MeshObjectX& part : slot->parts) KeepNearest(CollideRay(part, f, ox, oy, oz, dx, dy, dz), ahead, behind);
    return ahead != 0 ? ahead : behind;
}

float Rainbows3D::CollideObjectCone(int32_t n, int32_t f, float apexX, float apexY, float apexZ, float axisX,
                                    float axisY, float axisZ, float halfAngleDegrees) {
    const Object3DSlot* slot = Slot(n);
    if (slot == nullptr) return 0;
    for (const MeshObjectX& part : slot->parts)
        if (CollideCone(part, f, apexX, apexY, apexZ, axisX, axisY, axisZ, halfAngleDegrees)) return 1.0f;
    return 0.0f;
}

namespace {

constexpr uint32_t kDebugRed = 255;
constexpr uint32_t kDebugGreen = 65280;
constexpr uint32_t kDebugYellow = 65535;

float F(double value) { return static_cast<float>(value); }

}  // namespace

double CmdCollideSphere(double n, double f, double radius, double x, double y, double z) {
    if (gContext3D == nullptr) return 0.0;
    const float centre[3] = {F(x), F(y), F(z)};
    const int32_t hit = gContext3D->CollideObjectSphere(intmath::ToInt32(n), intmath::ToInt32(f), F(radius),
                                                        centre[0], centre[1], centre[2]);
    if (gSettingDebug != 0)
        gContext3D->DrawSphereShape(centre, F(radius), hit ? kDebugRed : kDebugGreen, hit ? 5 : 1);
    return hit ? 1.0 : 0.0;
}

double CmdCollideBox(double n, double f, double x, double y, double z, double width, double height) {
    if (gContext3D == nullptr) return 0.0;
    const float centre[3] = {F(x), F(y), F(z)};
    const float halfWidth = F(width) / 2, halfHeight = F(height) / 2;
    const float a1[3] = {halfWidth, 0, 0};
    const float a2[3] = {0, 0, halfWidth};
    const float a3[3] = {0, halfHeight, 0};
    const int32_t hit = gContext3D->CollideObjectBox(intmath::ToInt32(n), intmath::ToInt32(f), centre, a1, a2, a3);
    if (gSettingDebug != 0)
        gContext3D->DrawBoxShape(centre, a1, a2, a3, hit ? kDebugRed : kDebugGreen, hit ? 5 : 1);
    return hit ? 1.0 : 0.0;
}

double CmdCollideRay(double n, double f, double ox, double oy, double oz, double dx, double dy, double dz) {
    if (gContext3D == nullptr) return 0.0;
    const float distance = gContext3D->CollideObjectRay(intmath::ToInt32(n), intmath::ToInt32(f), F(ox), F(oy),
                                                        F(oz), F(dx), F(dy), F(dz));
    if (gSettingDebug != 0) {
        const Vec3 origin{F(ox), F(oy), F(oz)};
        const float length = distance != 0 ? distance : 1000.0f;
        const Vec3 end = origin + Normalised({F(dx), F(dy), F(dz)}) * length;
        const float from[3] = {origin.x, origin.y, origin.z};
        const float to[3] = {end.x, end.y, end.z};
        const uint32_t colour = distance > 0 ? kDebugGreen : distance < 0 ? kDebugYellow : kDebugRed;
        gContext3D->DrawLine3D(from, to, colour, distance != 0 ? 5.0f : 1.0f);
    }
    return distance;
}
