// The collision queries walk a tree over each frame's triangles. They must
// answer bit for bit as the queries did when they visited every triangle in
// order; that implementation is kept below as the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine3d/context3d.h"
#include "engine3d/geometry.h"
#include "engine3d/matrix4.h"
#include "support/engine_state.h"

namespace {

// The queries visiting every triangle, as they were.
namespace linear {

constexpr float kDegreesToRadians = 0.017453292f;

struct MeshSpace {
    float toMesh[16];
    float toWorld[16];
    bool rigid;
    float stretch;

    Vec3 Point(Vec3 p) const {
        TransformPoint(toMesh, p);
        return p;
    }
    Vec3 Vector(Vec3 base, Vec3 v) const { return Point(base + v) - Point(base); }
};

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

const MeshFrame* QueryFrame(const MeshObjectX& part, int32_t f) {
    if (f < 0 || f >= part.frames.count) return nullptr;
    const MeshFrame& frame = part.frames[f];
    return frame.triangles.count > 2 ? &frame : nullptr;
}

Vec3 Position(const MeshVertex& v) { return {v.x, v.y, v.z}; }

void Triangle(const MeshFrame& frame, int32_t k, Vec3 out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = Position(frame.triangles[3 * k + i]);
}

int32_t TriangleCount(const MeshFrame& frame) { return frame.triangles.count / 3; }

Vec3 ToVec3(const float v[3]) { return {v[0], v[1], v[2]}; }

float SquaredDistance(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return Dot(d, d);
}

bool SphereMayReach(const Vec3 t[3], Vec3 centre, float r) {
    float outside2 = 0, size = 0;
    const float* c = &centre.x;
    for (int axis = 0; axis < 3; ++axis) {
        const float a = (&t[0].x)[axis], b = (&t[1].x)[axis], d = (&t[2].x)[axis];
        const float low = std::min(a, std::min(b, d)), high = std::max(a, std::max(b, d));
        const float gap = std::max(low - c[axis], c[axis] - high);
        if (gap > 0) outside2 += gap * gap;
        size += high - low;
    }
    const float limit = r + 0.05f * size;
    return !(outside2 > limit * limit) || !(limit >= 0);
}

class LineCull {
public:
    LineCull(Vec3 p0, Vec3 p1) : origin_{p0.x, p0.y, p0.z} {
        const Vec3 dir = p1 - p0;
        const float d[3] = {dir.x, dir.y, dir.z};
        for (int axis = 0; axis < 3; ++axis) {
            parallel_[axis] = d[axis] == 0;
            inverse_[axis] = parallel_[axis] ? 0 : 1 / d[axis];
        }
    }

    bool MayHit(const Vec3 t[3]) const {
        float enter = -INFINITY, leave = INFINITY;
        for (int axis = 0; axis < 3; ++axis) {
            const float a = (&t[0].x)[axis], b = (&t[1].x)[axis], c = (&t[2].x)[axis];
            float low = std::min(a, std::min(b, c)), high = std::max(a, std::max(b, c));
            const float margin = 0.01f * (high - low) + 1e-6f * (std::fabs(low) + std::fabs(high));
            low -= margin;
            high += margin;
            if (parallel_[axis]) {
                if (origin_[axis] < low || origin_[axis] > high) return false;
                continue;
            }
            float t0 = (low - origin_[axis]) * inverse_[axis], t1 = (high - origin_[axis]) * inverse_[axis];
            if (t0 > t1) std::swap(t0, t1);
            enter = std::max(enter, t0);
            leave = std::min(leave, t1);
        }
        return !(enter > leave);
    }

private:
    float origin_[3];
    float inverse_[3];
    bool parallel_[3];
};

void KeepNearest(float t, float& ahead, float& behind) {
    if (t > 0 && (ahead == 0 || t < ahead)) ahead = t;
    if (t < 0 && (behind == 0 || t > behind)) behind = t;
}

int32_t CollideSphere(Rainbows3D& context, const MeshObjectX& part, int32_t f, float radius, float x, float y,
                      float z) {
    const MeshFrame* frame = QueryFrame(part, f);
    if (frame == nullptr) return 0;
    MeshSpace space;
    if (!EnterMeshSpace(context, space)) return 0;
    const Vec3 centre = space.Point({x, y, z});
    const float r = space.rigid ? radius : radius * space.stretch;
    const float reach = r + frame->radius;
    if (reach * reach < SquaredDistance(centre, ToVec3(frame->centre))) return 0;
    if (r * r >= SquaredDistance(centre, Position(frame->triangles[0]))) return 1;
    Vec3 corners[3];
    for (int32_t k = 0; k < TriangleCount(*frame); ++k) {
        Triangle(*frame, k, corners);
        if (SphereMayReach(corners, centre, r) && TestSpherePolygon(corners, centre, 3, r)) return 1;
    }
    return 0;
}

int32_t CollideBox(Rainbows3D& context, const MeshObjectX& part, int32_t f, const float centreIn[3],
                   const float a1In[3], const float a2In[3], const float a3In[3]) {
    const MeshFrame* frame = QueryFrame(part, f);
    if (frame == nullptr) return 0;
    MeshSpace space;
    if (!EnterMeshSpace(context, space)) return 0;
    const Vec3 world = ToVec3(centreIn);
    const Vec3 centre = space.Point(world);
    const Vec3 a1 = space.Vector(world, ToVec3(a1In));
    const Vec3 a2 = space.Vector(world, ToVec3(a2In));
    const Vec3 a3 = space.Vector(world, ToVec3(a3In));
    float reach;
    if (space.rigid) {
        reach = Length(ToVec3(a1In) + ToVec3(a2In) + ToVec3(a3In));
    } else {
        reach = std::max(std::max(Length(a1 + a2 + a3), Length(a1 + a2 - a3)),
                         std::max(Length(a1 - a2 + a3), Length(a1 - a2 - a3)));
    }
    reach += frame->radius;
    if (reach * reach < SquaredDistance(centre, ToVec3(frame->centre))) return 0;
    Vec3 corners[3];
    if (space.rigid) {
        for (int32_t k = 0; k < TriangleCount(*frame); ++k) {
            Triangle(*frame, k, corners);
            if (TestBoxTriangles(centre, a1, a2, a3, corners[0], corners[1], corners[2])) return 1;
        }
        return 0;
    }
    for (int32_t k = 0; k < TriangleCount(*frame); ++k) {
        Triangle(*frame, k, corners);
        for (Vec3& corner : corners) TransformPoint(space.toWorld, corner);
        if (TestBoxTriangles(world, ToVec3(a1In), ToVec3(a2In), ToVec3(a3In), corners[0], corners[1], corners[2]))
            return 1;
    }
    return 0;
}

float CollideRay(Rainbows3D& context, const MeshObjectX& part, int32_t f, float ox, float oy, float oz, float dx,
                 float dy, float dz) {
    const MeshFrame* frame = QueryFrame(part, f);
    if (frame == nullptr) return 0;
    const Vec3 origin{ox, oy, oz};
    const Vec3 end = origin + Normalised({dx, dy, dz});
    MeshSpace space;
    if (!EnterMeshSpace(context, space)) return 0;
    const Vec3 p0 = space.Point(origin);
    const Vec3 p1 = space.Point(end);
    const LineCull line(p0, p1);
    float ahead = 0, behind = 0;
    Vec3 corners[3];
    for (int32_t k = 0; k < TriangleCount(*frame); ++k) {
        Triangle(*frame, k, corners);
        if (line.MayHit(corners)) KeepNearest(TestSegmentTriangle(corners, p0, p1), ahead, behind);
    }
    return ahead != 0 ? ahead : behind;
}

int32_t CollideCone(Rainbows3D& context, const MeshObjectX& part, int32_t f, float apexX, float apexY,
                    float apexZ, float axisX, float axisY, float axisZ, float halfAngleDegrees) {
    const float cosA = std::cos(halfAngleDegrees * kDegreesToRadians);
    const MeshFrame* frame = QueryFrame(part, f);
    if (frame == nullptr) return 0;
    const Vec3 worldApex{apexX, apexY, apexZ};
    const Vec3 worldAxis = Normalised({axisX, axisY, axisZ});
    MeshSpace space;
    if (!EnterMeshSpace(context, space)) return 0;
    Vec3 corners[3];
    if (space.rigid) {
        const Vec3 apex = space.Point(worldApex);
        const Vec3 axis = space.Vector(worldApex, worldAxis);
        for (int32_t k = 0; k < TriangleCount(*frame); ++k) {
            Triangle(*frame, k, corners);
            if (TestConeTriangle(axis, apex, cosA, corners)) return 1;
        }
        return 0;
    }
    for (int32_t k = 0; k < TriangleCount(*frame); ++k) {
        Triangle(*frame, k, corners);
        for (Vec3& corner : corners) TransformPoint(space.toWorld, corner);
        if (TestConeTriangle(worldAxis, worldApex, cosA, corners)) return 1;
    }
    return 0;
}

}  // namespace linear

// Coordinates on a coarse lattice now and then, so that query lines and
// centres fall exactly on the planes of triangle boxes; otherwise spread
// out, small or far away.
class Shapes {
public:
    explicit Shapes(uint32_t seed) : random(seed) {}

    float Coordinate() {
        switch (random() % 8) {
            case 0: return static_cast<float>(static_cast<int>(random() % 9) - 4);
            case 1: return Uniform(-0.01f, 0.01f);
            default: return Uniform(-5, 5);
        }
    }
    Vec3 Point() { return {Coordinate(), Coordinate(), Coordinate()}; }
    Vec3 Direction() {
        Vec3 d{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
        // Components of exactly zero, or too small for their inverse to be
        // finite; now and then no direction at all.
        for (float* c : {&d.x, &d.y, &d.z}) {
            const uint32_t pick = random() % 10;
            if (pick == 0) *c = 0;
            if (pick == 1) *c = std::copysign(1e-40f, *c);
        }
        if (random() % 40 == 0) d = {0, 0, 0};
        return d;
    }
    Vec3 Near(Vec3 p, float spread) {
        return p + Vec3{Uniform(-spread, spread), Uniform(-spread, spread), Uniform(-spread, spread)};
    }

    // Triangles of every kind the queries meet: ordinary ones, slivers,
    // collinear and repeated corners, flat ones on the lattice, tiny and
    // huge ones, and rarely one with a coordinate that is not finite.
    std::vector<Vec3> Mesh(int triangles) {
        std::vector<Vec3> corners;
        for (int t = 0; t < triangles; ++t) {
            const Vec3 a = Point();
            Vec3 b = Near(a, 2), c = Near(a, 2);
            switch (random() % 12) {
                case 0: c = a + (b - a) * Uniform(-0.5f, 1.5f) + Vec3{0, Uniform(-1e-4f, 1e-4f), 0}; break;
                case 1: c = a + (b - a) * Uniform(0, 1); break;
                case 2: b = a; break;
                case 3: {
                    const auto lattice = [&] { return static_cast<float>(static_cast<int>(random() % 5) - 2); };
                    b = {a.x, lattice(), lattice()};
                    c = {a.x, lattice(), lattice()};
                    break;
                }
                case 4: b = Near(a, 1e-3f), c = Near(a, 1e-3f); break;
                case 5: b = Near(a, 40), c = Near(a, 40); break;
                case 6:
                    if (random() % 6 == 0) b.y = random() % 2 ? NAN : INFINITY;
                    break;
                default: break;
            }
            corners.insert(corners.end(), {a, b, c});
        }
        return corners;
    }

    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }
    uint32_t Next() { return random(); }

private:
    std::mt19937 random;
};

struct Placement {
    float scale[3];
    float angle, axis[3];
    float move[3];
};

const Placement kPlacements[] = {
    {{1, 1, 1}, 0, {0, 0, 1}, {0, 0, 0}},
    {{1, 1, 1}, 90, {0, 0, 1}, {0, 0, 0}},
    {{1, 1, 1}, 37, {1, -2, 0.5f}, {3, -1, 2}},
    {{2, 2, 2}, -110, {0, 1, 0}, {-3, 0.5f, 1}},
    {{0.5f, 2, 1.5f}, 35, {1, 0, 1}, {1, -2, 0}},
    {{0, 1, 1}, 0, {0, 0, 1}, {0, 0, 0}},
};

void Place(Rainbows3D& context, const Placement& p) {
    context.ResetLevelZero();
    context.SetScale(p.scale[0], p.scale[1], p.scale[2]);
    context.SetMovement(p.move[0], p.move[1], p.move[2]);
    context.AddRotation(p.angle, p.axis[0], p.axis[1], p.axis[2]);
}

// One part whose frame 0 holds the corners. With bounds, the frame is
// bounded (and its tree built) as loading does; without, its sphere is set
// by hand to hold everything and the first query builds the tree.
void Fill(MeshObjectX& part, const std::vector<Vec3>& corners, bool bounds) {
    part.Clear(1);
    MeshFrame frame;
    for (const Vec3& p : corners) {
        MeshVertex v;
        v.x = p.x, v.y = p.y, v.z = p.z;
        frame.triangles.Append(v);
    }
    part.frames.Append(frame);
    if (bounds) {
        part.ComputeBounds();
    } else {
        part.frames[0].radius = 1e30f;
    }
}

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// One query of each kind.
struct Queries {
    Vec3 rayOrigin, rayDirection;
    Vec3 sphereCentre;
    float sphereRadius;
    Vec3 boxCentre, a1, a2, a3;
    Vec3 apex, axis;
    float halfAngle;
};

// A context whose slot 0 holds one part.
class QueryTreeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        context->ResetLevelZero();
        slot.parts.Reserve(1);
        slot.parts.count = 1;
    }

    // Asks the four queries of the part at frame 0, with the tree and with
    // the reference: the same answers, bit for bit.
    void ExpectSameAnswers(const Queries& q) {
        Rainbows3D& c = *context;
        MeshObjectX& part = slot.parts[0];
        const Vec3 o = q.rayOrigin, d = q.rayDirection, s = q.sphereCentre, p = q.apex, u = q.axis;
        const float ray = c.CollideRay(part, 0, o.x, o.y, o.z, d.x, d.y, d.z);
        ASSERT_EQ(Bits(ray), Bits(linear::CollideRay(c, part, 0, o.x, o.y, o.z, d.x, d.y, d.z))) << "ray";
        const int32_t sphere = c.CollideSphere(part, 0, q.sphereRadius, s.x, s.y, s.z);
        ASSERT_EQ(sphere, linear::CollideSphere(c, part, 0, q.sphereRadius, s.x, s.y, s.z)) << "sphere";
        const float centre[3] = {q.boxCentre.x, q.boxCentre.y, q.boxCentre.z};
        const float a1[3] = {q.a1.x, q.a1.y, q.a1.z}, a2[3] = {q.a2.x, q.a2.y, q.a2.z}, a3[3] = {q.a3.x, q.a3.y, q.a3.z};
        const int32_t box = c.CollideBox(part, 0, centre, a1, a2, a3);
        ASSERT_EQ(box, linear::CollideBox(c, part, 0, centre, a1, a2, a3)) << "box";
        const int32_t cone = c.CollideCone(part, 0, p.x, p.y, p.z, u.x, u.y, u.z, q.halfAngle);
        ASSERT_EQ(cone, linear::CollideCone(c, part, 0, p.x, p.y, p.z, u.x, u.y, u.z, q.halfAngle)) << "cone";
        hits[0] += ray != 0, hits[1] += sphere, hits[2] += box, hits[3] += cone;
        ++asked;
    }

    // Hits and misses both come up often for every kind of query.
    void ExpectBothAnswersOften() const {
        for (int hit : hits) {
            EXPECT_GT(hit, asked / 10);
            EXPECT_LT(hit, asked * 9 / 10);
        }
    }

    std::unique_ptr<Rainbows3D> context = std::make_unique<Rainbows3D>(nullptr);
    Object3DSlot& slot = *context->Slot(0);
    int hits[4] = {0, 0, 0, 0};
    int asked = 0;
};

TEST_F(QueryTreeTest, AnswersBitForBitAsEveryTriangleInTurn) {
    Shapes shapes(2024);
    for (int mesh = 0; mesh < 16; ++mesh) {
        Fill(slot.parts[0], shapes.Mesh(10 + mesh * 8), mesh % 4 != 3);
        for (const Placement& placement : kPlacements) {
            Place(*context, placement);
            for (int q = 0; q < 60; ++q) {
                SCOPED_TRACE(testing::Message() << "mesh " << mesh << ", scale " << placement.scale[0] << ", angle "
                                                << placement.angle << ", query " << q);
                const Vec3 p = shapes.Point();
                const Vec3 d = shapes.Direction();
                const float r = q % 17 == 0 ? -0.5f : shapes.Uniform(0, 2.5f);
                // Boxes turned any way, their axes now and then not at right
                // angles or flat.
                const Vec3 u = Normalised(shapes.Direction()), v = Normalised(Cross(u, shapes.Direction()));
                const Vec3 w = q % 7 == 0 ? shapes.Direction() : Cross(u, v);
                const float angles[] = {0, 1, 10, 45, 89.9f, 90, 135};
                ASSERT_NO_FATAL_FAILURE(
                    ExpectSameAnswers({p, d, p, r, p, u * r, v, w * 0.3f, p, d, angles[shapes.Next() % 7]}));
            }
        }
    }
    ExpectBothAnswersOften();
}

// A mesh of a few triangles sits in one or two leaves, so its answers hang
// on single node tests; the queries graze the triangles: rays at points
// just beside them, spheres, boxes and cones that just reach or just miss.
TEST_F(QueryTreeTest, GrazingQueriesOnSmallMeshes) {
    Shapes shapes(77);
    for (int mesh = 0; mesh < 150; ++mesh) {
        const std::vector<Vec3> corners = shapes.Mesh(1 + mesh % 7);
        Fill(slot.parts[0], corners, true);
        Place(*context, kPlacements[mesh % 5]);
        std::vector<Vec3> world = corners;
        for (Vec3& corner : world) TransformPoint(context->CurrentTransform(), corner);
        for (int q = 0; q < 40; ++q) {
            SCOPED_TRACE(testing::Message() << "mesh " << mesh << ", query " << q);
            // A point of a triangle (a corner, or on an edge), pushed off a little.
            const size_t t = 3 * (shapes.Next() % (corners.size() / 3));
            const Vec3 a = world[t], b = world[t + 1 + shapes.Next() % 2];
            const float along = shapes.Next() % 2 ? 0.0f : shapes.Uniform(0, 1);
            const float push = std::pow(10.0f, shapes.Uniform(-4, 0));
            const Vec3 target = shapes.Near(a + (b - a) * along, push);
            const Vec3 p = shapes.Point() * 2;
            const float r = Length(target - a) * shapes.Uniform(0.9f, 1.1f);
            const float half = r * 0.6f;
            // A cone from p whose surface passes near the chosen point.
            const Vec3 aim = shapes.Near(target, push * 4);
            const float cosine = Dot(Normalised(aim - p), Normalised(target - p));
            const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f)) * 57.29578f * shapes.Uniform(0.97f, 1.03f);
            ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers({p, target - p, target, r, target, {half, 0, 0}, {0, 0, half},
                                                       {0, half, 0}, p, aim - p, angle}));
        }
    }
    ExpectBothAnswersOften();
}

// The sphere test counts a foot just outside an edge as inside, so it can
// touch a triangle from farther than r off the triangle's box: over the
// long edge of a low triangle whose box is flat. The tree must not lose
// those.
TEST_F(QueryTreeTest, SpheresOverTheEdgeOfAFlatTriangle) {
    Shapes shapes(5);
    int touches = 0;
    for (int q = 0; q < 200; ++q) {
        const float side = std::pow(10.0f, shapes.Uniform(-2, 2));
        const Vec3 o = shapes.Point();
        // Low, so that the box grows little across the long edge.
        const Vec3 apex{side * shapes.Uniform(0.3f, 0.7f), side * shapes.Uniform(0.02f, 0.2f), 0};
        Fill(slot.parts[0], {o, o + Vec3{side, 0, 0}, o + apex}, true);
        const float h = side * shapes.Uniform(0.05f, 0.3f), off = side * shapes.Uniform(0, 0.007f);
        const Vec3 centre = o + Vec3{side * shapes.Uniform(0.3f, 0.6f), -off, h};
        const float r = std::sqrt(h * h + off * off / 4);
        const int32_t touch = context->CollideSphere(slot.parts[0], 0, r, centre.x, centre.y, centre.z);
        ASSERT_EQ(touch, linear::CollideSphere(*context, slot.parts[0], 0, r, centre.x, centre.y, centre.z)) << q;
        touches += touch;
    }
    EXPECT_GT(touches, 50);
}

// The tree follows the triangle list through every way the engine changes
// it: an object built again by code in the same storage, copies of frames,
// and a list cut short.
TEST_F(QueryTreeTest, FollowsTheTriangleListAsItChanges) {
    context->normalMode = 0;
    Rainbows3D* saved = gContext3D;
    gContext3D = context.get();
    // A square of two triangles at height z, in the xy square [0, 4]^2.
    const auto build = [&](float z) {
        context->BeginObject(3, 2);
        for (const Vec3& p : {Vec3{0, 0, z}, Vec3{4, 0, z}, Vec3{4, 4, z}, Vec3{0, 4, z}})
            context->AddVertex(p.x, p.y, p.z, 0, 0, 0xFFFFFF);
        context->EndObject();
    };
    const auto distanceDown = [&] { return context->CollideObjectRay(3, 0, 1, 1.5f, 10, 0, 0, -1); };
    build(2);
    const MeshVertex* storage = context->Slot(3)->parts[0].frames[0].triangles.data;
    EXPECT_NEAR(distanceDown(), 8, 0.05);
    // Same storage, same count, new place.
    build(-3);
    ASSERT_EQ(context->Slot(3)->parts[0].frames[0].triangles.data, storage);
    EXPECT_NEAR(distanceDown(), 13, 0.05);

    // Compiled again from packed vertices moved 10 along x, without new
    // bounds: found at the new place only.
    MeshObjectX& part = context->Slot(3)->parts[0];
    part.frames[0].offset[0] -= 10 / part.frames[0].scale[0];
    part.BuildDisplayLists();
    ASSERT_EQ(part.frames[0].triangles.data, storage);
    EXPECT_EQ(distanceDown(), 0.0f);
    EXPECT_NEAR(context->CollideObjectRay(3, 0, 11, 1.5f, 10, 0, 0, -1), 13, 0.05);
    part.frames[0].offset[0] += 10 / part.frames[0].scale[0];
    part.BuildDisplayLists();

    // A copied frame answers where its source does.
    MeshFrame copy;
    copy.Assign(part.frames[0]);
    part.frames.Append(copy);
    part.frames[1].radius = part.frames[0].radius;
    std::copy(part.frames[0].centre, part.frames[0].centre + 3, part.frames[1].centre);
    EXPECT_EQ(Bits(context->CollideObjectRay(3, 1, 1, 1.5f, 10, 0, 0, -1)), Bits(distanceDown()));
    // Frame 1 moved 10 along x in place (its tree dropped, as such code
    // must), then copied over frame 0, whose storage and count stay.
    for (MeshVertex& v : part.frames[1].triangles) v.x += 10;
    part.frames[1].tree.Clear();
    part.frames[0].Assign(part.frames[1]);
    ASSERT_EQ(part.frames[0].triangles.data, storage);
    EXPECT_EQ(distanceDown(), 0.0f);
    EXPECT_NEAR(context->CollideObjectRay(3, 0, 11, 1.5f, 10, 0, 0, -1), 13, 0.05);
    for (MeshVertex& v : part.frames[0].triangles) v.x -= 10;
    part.frames[0].tree.Clear();

    // Cut to its first triangle, the list no longer holds the point (3, 1).
    EXPECT_NE(context->CollideObjectRay(3, 0, 3, 1, 10, 0, 0, -1), 0.0f);
    part.frames[0].triangles.count = 3;
    EXPECT_EQ(Bits(context->CollideObjectRay(3, 0, 3, 1, 10, 0, 0, -1)),
              Bits(linear::CollideRay(*context, part, 0, 3, 1, 10, 0, 0, -1)));
    gContext3D = saved;
}

}  // namespace
