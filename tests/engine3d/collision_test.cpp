// Object collision queries. A query against an object placed by the
// transform stack must answer as the same query against a copy of the mesh
// moved into place here (in double precision), checked with the oracles.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine3d/context3d.h"
#include "engine3d/queries.h"
#include "geometry_oracle.h"
#include "runtime/settings.h"
#include "support/engine_state.h"

namespace {

using oracle::D3;

// Scales each axis, then turns about the axis by the angle, then moves, all in double precision.
// The oracle applies this to the mesh, and Place asks the engine for the same placement.
struct Placement {
    double scale[3];
    double angle, axis[3];  // degrees, any length
    double move[3];

    D3 Apply(D3 p) const {
        p = {p.x * scale[0], p.y * scale[1], p.z * scale[2]};
        const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        const D3 k{axis[0] / len, axis[1] / len, axis[2] / len};
        const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
        // Rodrigues' formula.
        const D3 turned = p * c + oracle::Cross(k, p) * s + k * (oracle::Dot(k, p) * (1 - c));
        return turned + D3{move[0], move[1], move[2]};
    }
};

// Replaces the part's mesh with one frame whose triangle records are the corners, three per
// triangle, rounded to float.
void SetTriangles(MeshObjectX& part, const std::vector<D3>& corners) {
    part.Clear(1);
    MeshFrame frame;
    D3 sum{0, 0, 0};
    for (const D3& p : corners) {
        MeshVertex v;
        v.x = float(p.x), v.y = float(p.y), v.z = float(p.z);
        frame.triangles.Append(v);
        sum = sum + p;
    }
    // The bounding sphere is centred on the mean corner and reaches the farthest corner. The
    // 1.0001 factor leaves a small margin beyond that corner.
    const D3 centre = sum * (1.0 / double(corners.size()));
    double radius = 0;
    for (const D3& p : corners) radius = std::max(radius, oracle::Norm(p - centre));
    // Appending copies no bounds: they are set on the frame in place.
    part.frames.Append(frame);
    MeshFrame& placed = part.frames[0];
    placed.centre[0] = float(centre.x), placed.centre[1] = float(centre.y), placed.centre[2] = float(centre.z);
    placed.radius = float(radius) * 1.0001f;
}

// Sets up object slot n with one part per corner list and marks it in use. The slot is returned so
// a test can add frames or change counts afterwards.
Object3DSlot& Fill(Rainbows3D& context, int32_t n, const std::vector<std::vector<D3>>& parts) {
    Object3DSlot& slot = *context.Slot(n);
    slot.Clear();
    slot.parts.Reserve(int32_t(parts.size()));
    slot.parts.count = int32_t(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) SetTriangles(slot.parts[int32_t(i)], parts[i]);
    slot.inUse = 1;
    return slot;
}

// Each triangle's corners lie within 0.8 per axis of a centre drawn from [-2.5, 2.5] on each axis,
// so triangles overlap and cross one another.
std::vector<D3> RandomMesh(std::mt19937& engine, int triangles) {
    std::uniform_real_distribution<double> centre(-2.5, 2.5), offset(-0.8, 0.8);
    std::vector<D3> corners;
    for (int t = 0; t < triangles; ++t) {
        const D3 c{centre(engine), centre(engine), centre(engine)};
        for (int i = 0; i < 3; ++i) corners.push_back(c + D3{offset(engine), offset(engine), offset(engine)});
    }
    return corners;
}

// Twelve triangles of the cube [-1, 1]^3.
std::vector<D3> Cube() {
    const D3 v[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 3, 7, 4}, {1, 2, 6, 5}};
    std::vector<D3> corners;
    // Each face's quad splits along its first-to-third-corner diagonal into two triangles, giving
    // 36 corners in all.
    for (const auto& f : faces)
        for (int i : {f[0], f[1], f[2], f[0], f[2], f[3]}) corners.push_back(v[i]);
    return corners;
}

// Resets the transform stack, then sets scale, movement and rotation. The tests require the
// engine's placement to match Placement::Apply's scale, then turn, then move.
void Place(Rainbows3D& context, const Placement& p) {
    context.ResetLevelZero();
    context.SetScale(float(p.scale[0]), float(p.scale[1]), float(p.scale[2]));
    context.SetMovement(float(p.move[0]), float(p.move[1]), float(p.move[2]));
    context.AddRotation(float(p.angle), float(p.axis[0]), float(p.axis[1]), float(p.axis[2]));
}

// The identity, a rigid turn and move, and uniform scalings of 2.5 and 0.4 with turns of -110 and
// 200 degrees. Non-uniform scaling has its own test.
const std::vector<Placement> kPlacements = {
    {{1, 1, 1}, 0, {0, 0, 1}, {0, 0, 0}},
    {{1, 1, 1}, 63, {1, 2, -0.5}, {4, -1, 2}},
    {{2.5, 2.5, 2.5}, -110, {0, 1, 0}, {-3, 0.5, 1}},
    {{0.4, 0.4, 0.4}, 200, {1, 1, 1}, {1, 1, -4}},
};

// Answers each query against the placed mesh in double precision. Each method returns true when
// the case lies within a small margin of where the answer would change, and the tests then skip
// that case.
struct Oracle {
    std::vector<D3> world;

    // Ambiguous when a triangle's footOutside is positive but under 2% of its longest edge, or
    // when the nearest distance is within 1e-3 of r. Otherwise touch holds only when the nearest
    // triangle is strictly closer than r.
    bool SphereAmbiguous(D3 centre, double r, bool& touch) const {
        double best = 1e300;
        for (size_t k = 0; k < world.size(); k += 3) {
            const D3 a = world[k], b = world[k + 1], c = world[k + 2];
            const auto d = oracle::DistanceToTriangle(centre, a, b, c);
            const double longest = std::max({oracle::Norm(b - a), oracle::Norm(c - b), oracle::Norm(a - c)});
            if (d.footOutside > 0 && d.footOutside < 0.02 * longest) return true;
            best = std::min(best, d.distance);
        }
        touch = best < r;
        return std::fabs(best - r) < 1e-3;
    }

    bool RayAmbiguous(D3 origin, D3 direction, double& distance) const {
        // Normalised, so the line's parameter t is a distance in world units.
        const D3 unit = direction * (1 / oracle::Norm(direction));
        double ahead = 0, behind = 0;
        for (size_t k = 0; k < world.size(); k += 3) {
            oracle::LineHit hit;
            if (!oracle::LineAgainstTriangle(origin, origin + unit, world[k], world[k + 1], world[k + 2], hit))
                continue;
            const double least = std::min({hit.w0, hit.w1, hit.w2});
            // A least weight within 1e-3 of 0 puts the line near a triangle's edge, and a negative
            // least weight means the line passes outside the triangle.
            if (std::fabs(least) < 1e-3) return true;
            if (least < 0) continue;
            // 0 marks none found yet. ahead keeps the smallest positive t, and behind keeps the
            // negative t nearest 0.
            if (hit.t > 0 && (ahead == 0 || hit.t < ahead)) ahead = hit.t;
            if (hit.t < 0 && (behind == 0 || hit.t > behind)) behind = hit.t;
        }
        // The nearest hit ahead wins. Without one, the nearest hit behind is reported as a
        // negative distance, and without either the result is 0.
        distance = ahead != 0 ? ahead : behind;
        return false;
    }

    bool BoxAmbiguous(D3 centre, D3 a1, D3 a2, D3 a3, bool& overlap) const {
        bool any = false;
        for (size_t k = 0; k < world.size(); k += 3) {
            const std::array<D3, 3> t = {world[k], world[k + 1], world[k + 2]};
            // The triangle is tested against the box with margins of -1e-3 and 1e-3. If the two
            // results disagree, the triangle lies within that margin of the box's surface.
            const bool shrunk = oracle::BoxMeetsTriangle(centre, a1, a2, a3, t, -1e-3);
            const bool grown = oracle::BoxMeetsTriangle(centre, a1, a2, a3, t, 1e-3);
            if (shrunk != grown) return true;
            any = any || grown;
        }
        overlap = any;
        return false;
    }
};

TEST(CollisionQueryTest, PlacedObjectsAnswerAsTheMeshMovedIntoPlace) {
    std::mt19937 engine(122);
    std::uniform_real_distribution<float> spread(-7, 7), size(0.1f, 2.5f), unit(-1, 1);
    auto context = std::make_unique<Rainbows3D>(nullptr);
    const std::vector<D3> mesh = RandomMesh(engine, 30);
    Fill(*context, 5, {mesh});
    int checked = 0, hits = 0;
    for (const Placement& placement : kPlacements) {
        SCOPED_TRACE(placement.scale[0]);
        Oracle oracle;
        for (const D3& p : mesh) oracle.world.push_back(placement.Apply(p));
        Place(*context, placement);
        for (int q = 0; q < 300; ++q) {
            const D3 centre{spread(engine), spread(engine), spread(engine)};
            const float r = size(engine);
            bool touch = false;
            if (!oracle.SphereAmbiguous(centre, r, touch)) {
                ++checked, hits += touch;
                EXPECT_EQ(context->CollideObjectSphere(5, 0, r, float(centre.x), float(centre.y), float(centre.z)),
                          touch ? 1 : 0);
            }
            const float half[3] = {size(engine), size(engine), size(engine)};
            const float c[3] = {float(centre.x), float(centre.y), float(centre.z)};
            // a2 runs along z with half[1] and a3 along y with half[2], in the same order as the
            // axes handed to the oracle.
            const float a1[3] = {half[0], 0, 0}, a2[3] = {0, 0, half[1]}, a3[3] = {0, half[2], 0};
            bool overlap = false;
            if (!oracle.BoxAmbiguous(centre, {half[0], 0, 0}, {0, 0, half[1]}, {0, half[2], 0}, overlap)) {
                ++checked, hits += overlap;
                EXPECT_EQ(context->CollideObjectBox(5, 0, c, a1, a2, a3), overlap ? 1 : 0);
            }
            const D3 direction{unit(engine), unit(engine), unit(engine)};
            double distance = 0;
            // Directions shorter than 0.1 are skipped. The engine gets the direction three times
            // as long but is expected to answer in world units, just as the cube test's long
            // direction does.
            if (oracle::Norm(direction) > 0.1 && !oracle.RayAmbiguous(centre, direction, distance)) {
                ++checked, hits += distance != 0;
                EXPECT_NEAR(context->CollideObjectRay(5, 0, c[0], c[1], c[2], float(direction.x) * 3,
                                                      float(direction.y) * 3, float(direction.z) * 3),
                            distance, 1e-3 * std::max(1.0, std::fabs(distance)));
            }
        }
    }
    // Four placements of 300 points with three checks each allow at most 3600 checks. Over 3000
    // means few were skipped, and over 300 hits means the answers are not nearly all misses.
    EXPECT_GT(checked, 3000);
    EXPECT_GT(hits, 300);
}

TEST(CollisionQueryTest, NonUniformScalingNeverMissesAndStaysExactForBoxesAndRays) {
    std::mt19937 engine(9);
    std::uniform_real_distribution<float> spread(-7, 7), size(0.1f, 2.5f), unit(-1, 1);
    auto context = std::make_unique<Rainbows3D>(nullptr);
    const std::vector<D3> mesh = RandomMesh(engine, 30);
    Fill(*context, 0, {mesh});
    // Scales by 0.5, 2 and 1.5 along x, y and z before a 35 degree turn about (1, 0, 1).
    const Placement placement{{0.5, 2, 1.5}, 35, {1, 0, 1}, {1, -2, 0}};
    Oracle oracle;
    for (const D3& p : mesh) oracle.world.push_back(placement.Apply(p));
    Place(*context, placement);
    int touches = 0;
    for (int q = 0; q < 400; ++q) {
        const D3 centre{spread(engine), spread(engine), spread(engine)};
        const float c[3] = {float(centre.x), float(centre.y), float(centre.z)};
        const float r = size(engine);
        bool touch = false;
        // Spheres are checked only where the oracle says they touch, and must then report 1. A
        // sphere the oracle calls a miss is not checked, so the engine may answer 1 there.
        if (!oracle.SphereAmbiguous(centre, r, touch) && touch) {
            ++touches;
            EXPECT_EQ(context->CollideObjectSphere(0, 0, r, c[0], c[1], c[2]), 1);
        }
        // Box half-axes are r along x and z and r/2 along y, the same as those passed to the
        // oracle.
        const float a1[3] = {r, 0, 0}, a2[3] = {0, 0, r}, a3[3] = {0, r / 2, 0};
        bool overlap = false;
        if (!oracle.BoxAmbiguous(centre, {r, 0, 0}, {0, 0, r}, {0, r / 2.0, 0}, overlap)) {
            EXPECT_EQ(context->CollideObjectBox(0, 0, c, a1, a2, a3), overlap ? 1 : 0);
        }
        const D3 direction{unit(engine), unit(engine), unit(engine)};
        double distance = 0;
        if (oracle::Norm(direction) > 0.1 && !oracle.RayAmbiguous(centre, direction, distance)) {
            EXPECT_NEAR(context->CollideObjectRay(0, 0, c[0], c[1], c[2], float(direction.x), float(direction.y),
                                                  float(direction.z)),
                        distance, 1e-3 * std::max(1.0, std::fabs(distance)));
        }
    }
    EXPECT_GT(touches, 30);
}

// Puts the cube [-1, 1]^3 as the only part of slot 1, with the transform stack at level zero.
class CubeQueryTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        context_->ResetLevelZero();
        Fill(*context_, 1, {Cube()});
    }
    std::unique_ptr<Rainbows3D> context_ = std::make_unique<Rainbows3D>(nullptr);
};

TEST_F(CubeQueryTest, SpheresAndRays) {
    Rainbows3D& c = *context_;
    EXPECT_EQ(c.CollideObjectSphere(1, 0, 10, 0, 0, 0), 1);      // holds the whole cube
    EXPECT_EQ(c.CollideObjectSphere(1, 0, 0.1f, 1, 0.5f, 0), 1);  // centre on the surface
    // Tangency at exactly 0.5 counts as no touch, while at 1.49 the sphere overlaps the face by
    // 0.01.
    EXPECT_EQ(c.CollideObjectSphere(1, 0, 0.5f, 1.5f, 0, 0), 0);  // tangent to a face
    EXPECT_EQ(c.CollideObjectSphere(1, 0, 0.5f, 1.49f, 0, 0), 1);

    struct Ray {
        const char* name;
        float o[3], d[3], want;
    };
    // want is the distance along the direction to the nearest hit ahead, negative for the nearest
    // hit behind, or 0 for none. From x = 5 the face at x = 1 is 4 behind, and from the plane x =
    // 1 the face at x = -1 is 2 behind.
    const Ray rays[] = {
        {"from inside", {0, 0, 0}, {1, 0, 0}, 1},
        {"ahead", {-5, 0.2f, 0.3f}, {1, 0, 0}, 4},
        {"long direction", {-5, 0.2f, 0.3f}, {40, 0, 0}, 4},
        {"pointing away", {5, 0.2f, 0.3f}, {1, 0, 0}, -4},
        {"missing", {-5, 3, 0}, {1, 0, 0}, 0},
        {"origin on a face's plane: that face gives nothing", {1, 0.2f, 0.3f}, {1, 0, 0}, -2},
        // 2^-14: too short to normalise, and exact when added to -5.
        {"short direction measures in its units", {-5, 0.2f, 0.3f}, {1.0f / 16384, 0, 0}, 4 * 16384},
        {"zero direction", {-5, 0.2f, 0.3f}, {0, 0, 0}, 0},
        {"NaN direction", {-5, 0.2f, 0.3f}, {NAN, 0, 0}, 0},
    };
    // The tolerance is 1e-4, made relative above a distance of 1, so an answer of 65536 may be off
    // by about 6.6.
    for (const Ray& r : rays)
        EXPECT_NEAR(c.CollideObjectRay(1, 0, r.o[0], r.o[1], r.o[2], r.d[0], r.d[1], r.d[2]), r.want,
                    1e-4 * std::max(1.0f, std::fabs(r.want)))
            << r.name;
}

TEST_F(CubeQueryTest, ScaledObjectsAreFoundWhereTheyAre) {
    Rainbows3D& c = *context_;
    c.SetScale(3, 3, 3);
    c.SetMovement(10, 0, 0);
    // The scaled cube spans x 7..13: a sphere at x = 13.4 reaches it, one at
    // x = 11 inside it does too, and one at x = 11.5 beyond the unscaled
    // cube's place (9..11) would be missed by a rigid-only inverse.
    EXPECT_EQ(c.CollideObjectSphere(1, 0, 0.5f, 13.4f, 0, 0), 1);
    EXPECT_EQ(c.CollideObjectSphere(1, 0, 0.5f, 13.6f, 0, 0), 0);
    // The centre lies inside the scaled cube, 0.05 from its face at x = 13, so a 0.2 sphere
    // touches.
    EXPECT_EQ(c.CollideObjectSphere(1, 0, 0.2f, 12.95f, 2.5f, 0), 1);
    // A ray from x = 0 along x meets the scaled cube's near face at x = 7.
    EXPECT_NEAR(c.CollideObjectRay(1, 0, 0, 0.5f, 0, 1, 0, 0), 7, 1e-4);
    // A box spanning x 5.9..7.1 and y 2.5..3.1 reaches 0.1 into the scaled cube along x.
    const float centre[3] = {6.5f, 2.8f, 0}, a1[3] = {0.6f, 0, 0}, a2[3] = {0, 0, 0.6f}, a3[3] = {0, 0.3f, 0};
    EXPECT_EQ(c.CollideObjectBox(1, 0, centre, a1, a2, a3), 1);
    // A zero scale flattens the object: no hit rather than a division by 0.
    c.SetScale(0, 1, 1);
    // The movement of 10 still applies, and a radius of 100 there would reach any cube that had
    // not been flattened.
    EXPECT_EQ(c.CollideObjectSphere(1, 0, 100, 10, 0, 0), 0);
}

TEST_F(CubeQueryTest, FramesPartsAndObjectNumbers) {
    Rainbows3D& c = *context_;
    // Part 0 far away with one frame; part 1 the cube with two.
    std::vector<D3> far = Cube();
    for (D3& p : far) p = p + D3{0, 0, 50};
    // Part 0 is the cube moved to z 49..51. Part 1's second frame copies the first, and its centre
    // and radius are then copied by hand.
    Object3DSlot& slot = Fill(c, 2, {far, Cube()});
    MeshFrame second;
    second.Assign(slot.parts[1].frames[0]);
    slot.parts[1].frames.Append(second);
    slot.parts[1].frames[1].radius = slot.parts[1].frames[0].radius;
    std::copy(slot.parts[1].frames[0].centre, slot.parts[1].frames[0].centre + 3, slot.parts[1].frames[1].centre);

    // The sphere's centre sits 0.2 above the cube's top face at z = 1.
    EXPECT_EQ(c.CollideObjectSphere(2, 1, 0.5f, 0, 0, 1.2f), 1);  // part 0 has no frame 1, part 1 does
    EXPECT_EQ(c.CollideObjectSphere(2, 2, 0.5f, 0, 0, 1.2f), 0);
    EXPECT_EQ(c.CollideObjectSphere(2, -1, 0.5f, 0, 0, 1.2f), 0);
    // The ray meets both parts: the nearest hit ahead over all of them wins.
    EXPECT_NEAR(c.CollideObjectRay(2, 0, 0.1f, 0.1f, 60, 0, 0, -1), 9, 1e-4);
    EXPECT_NEAR(c.CollideObjectRay(2, 0, 0.1f, 0.1f, 20, 0, 0, -1), 19, 1e-4);
    EXPECT_NEAR(c.CollideObjectRay(2, 0, 0.1f, 0.1f, 20, 0, 0, 1), 29, 1e-4);

    // A frame with fewer than three records has nothing to hit.
    slot.parts[1].frames[1].triangles.count = 2;
    EXPECT_EQ(c.CollideObjectSphere(2, 1, 5, 0, 0, 0), 0);

    // Object numbers outside the slots answer 0.
    for (int32_t n : {-1, 4096}) {
        EXPECT_EQ(c.CollideObjectSphere(n, 0, 5, 0, 0, 0), 0);
        EXPECT_EQ(c.CollideObjectRay(n, 0, 0, 0, 0, 1, 0, 0), 0);
    }
    EXPECT_EQ(c.CollideObjectSphere(3, 0, 5, 0, 0, 0), 0);  // empty slot
}

TEST_F(CubeQueryTest, ConeQuery) {
    Rainbows3D& c = *context_;
    // From (0, 0, 5) pointing down it finds the cube and pointing up it does not. From (5, 5, 5)
    // pointing down nothing lies below.
    EXPECT_EQ(c.CollideObjectCone(1, 0, 0, 0, 5, 0, 0, -1, 10), 1.0f);
    EXPECT_EQ(c.CollideObjectCone(1, 0, 0, 0, 5, 0, 0, 1, 10), 0.0f);
    EXPECT_EQ(c.CollideObjectCone(1, 0, 5, 5, 5, 0, 0, -1, 5), 0.0f);
    // Under a non-uniform scaling the triangles are tested where they are.
    c.SetScale(4, 1, 1);
    EXPECT_EQ(c.CollideObjectCone(1, 0, 3.5f, 0, 5, 0, 0, -1, 1), 1.0f);
    EXPECT_EQ(c.CollideObjectCone(1, 0, 4.5f, 0, 5, 0, 0, -1, 1), 0.0f);
}

class CommandTest : public CubeQueryTest {
protected:
    void SetUp() override {
        CubeQueryTest::SetUp();
        // The commands use the global context, set here to the fixture's context and cleared at
        // the end of the test.
        gContext3D = context_.get();
    }
};

TEST_F(CommandTest, CommandsConvertTheirNumbersAndIgnoreTheDebugSetting) {
    for (int32_t debug : {0, 1}) {
        gSettingDebug = debug;
        // Object and frame arrive as doubles, and 1.9 and 0.7 must truncate to object 1 and frame
        // 0, since slot 2 is empty. The sphere at z 1.2 is 0.2 from the top face, and the one at z
        // 1.6 is 0.6 away, beyond its 0.5 radius.
        EXPECT_EQ(CmdCollideSphere(1.9, 0.7, 0.5, 0, 0, 1.2), 1.0);
        EXPECT_EQ(CmdCollideSphere(1, 0, 0.5, 0, 0, 1.6), 0.0);
        // Width along x and z, height along y.
        EXPECT_EQ(CmdCollideBox(1, 0, 2.4, 0, 0, 3, 0.5), 1.0);
        EXPECT_EQ(CmdCollideBox(1, 0, 0, 2.4, 0, 0.5, 3), 1.0);
        // A centre 2.4 above the cube with a height of only 0.5 misses, while the same centre
        // along x or z with a width of 3 hits.
        EXPECT_EQ(CmdCollideBox(1, 0, 0, 2.4, 0, 3, 0.5), 0.0);
        EXPECT_EQ(CmdCollideBox(1, 0, 0, 0, 2.4, 3, 0.5), 1.0);
        // A direction of length 2 still gives distances in world units: 4 ahead from x = -5 and 4
        // behind from x = 5.
        EXPECT_NEAR(CmdCollideRay(1, 0, -5, 0.2, 0.3, 2, 0, 0), 4.0, 1e-5);
        EXPECT_NEAR(CmdCollideRay(1, 0, 5, 0.2, 0.3, 2, 0, 0), -4.0, 1e-5);
        EXPECT_EQ(CmdCollideRay(1, 0, 5, 3, 0.3, 2, 0, 0), 0.0);
    }
    gContext3D = nullptr;
    // With no context set, the command answers 0.
    EXPECT_EQ(CmdCollideSphere(1, 0, 5, 0, 0, 0), 0.0);
}

}  // namespace
