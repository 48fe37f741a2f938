/*
 * Tests the float geometry routines two ways: against double-precision answers from the oracle on
 * random scenes, and against tables of hand-picked edge cases. RandomScene wraps a fixed-seed
 * mt19937, so every run draws the same cases. Each random test skips cases too close to a boundary
 * to call, then requires a minimum number of checked cases and of contacts, so the skipping cannot
 * empty the test. The routines covered are segment, sphere, box and cone tests against triangles,
 * and point-plane and closest-point helpers. Matrix inversion, stretch, and projection failure are
 * covered too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine3d/geometry.h"
#include "geometry_oracle.h"

namespace {

using oracle::D3;
using oracle::FromVec;

// NaN inputs check that a routine reports no contact instead of a spurious one.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct RandomScene {
    explicit RandomScene(uint32_t seed) : engine(seed) {}
    // A fresh distribution is made on each call. It draws values in [lo, hi) from the shared
    // engine.
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
    Vec3 Point(float extent) { return {Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent)}; }
    std::mt19937 engine;
};

// ---------------------------------------------------------------- segments

TEST(SegmentTriangleTest, AgreesWithADoublePrecisionSolve) {
    // The fixed seed makes the 4000 cases the same on every run.
    RandomScene scene(23);
    int hits = 0, checked = 0;
    for (int i = 0; i < 4000; ++i) {
        const Vec3 tri[3] = {scene.Point(5), scene.Point(5), scene.Point(5)};
        const Vec3 p0 = scene.Point(8), p1 = scene.Point(8);
        oracle::LineHit want;
        // The oracle returns false for lines parallel to the triangle or degenerate ones, and such
        // cases are skipped.
        if (!oracle::LineAgainstTriangle(FromVec(p0), FromVec(p1), FromVec(tri[0]), FromVec(tri[1]), FromVec(tri[2]),
                                         want))
            continue;
        // Lines that graze an edge, or nearly parallel ones, are left to the table below.
        if (std::min({std::fabs(want.w0), std::fabs(want.w1), std::fabs(want.w2)}) < 1e-3) continue;
        // Only crossings within 50 segment lengths of p0 are checked.
        if (std::fabs(want.t) > 50) continue;
        ++checked;
        // A hit needs all three barycentric weights positive. t may lie outside [0, 1], because
        // the routine returns the line's parameter, as the table below shows with -1 and 4.
        const bool inside = want.w0 > 0 && want.w1 > 0 && want.w2 > 0;
        const float got = TestSegmentTriangle(tri, p0, p1);
        if (inside) {
            ++hits;
            // The tolerance is relative for large t. For example, t = 20 allows an error of 0.02,
            // while any |t| ≤ 1 allows 0.001.
            EXPECT_NEAR(got, want.t, 1e-3 * std::max(1.0, std::fabs(want.t))) << "case " << i;
        } else {
            EXPECT_EQ(got, 0.0f) << "case " << i;
        }
    }
    // At least 3000 of the 4000 draws must survive the skips, and more than 100 of those must be
    // hits.
    EXPECT_GT(checked, 3000);
    EXPECT_GT(hits, 100);
}

TEST(SegmentTriangleTest, EdgeCases) {
    const Vec3 tri[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    const Vec3 collinear[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    struct Case {
        const char* name;
        const Vec3* triangle;
        Vec3 p0, p1;
        float want;
    };
    // With the plane at z = 0, p0.z = 1 and p1.z = 2 give t = (0 − 1) / (2 − 1) = -1. p0.z = 4 and
    // p1.z = 3 give t = 4. Crossings through an edge or a corner count as hits at 0.5. A hit
    // exactly at p0 returns 0, the same value as a miss.
    const Case cases[] = {
        {"collinear corners", collinear, {0.5f, 0.2f, 1}, {0.5f, 0.2f, -1}, 0},
        {"parallel to the plane", tri, {0.5f, 0.5f, 1}, {1.5f, 0.5f, 1}, 0},
        {"plane behind p0", tri, {0.5f, 0.5f, 1}, {0.5f, 0.5f, 2}, -1},
        {"plane beyond p1", tri, {0.5f, 0.5f, 4}, {0.5f, 0.5f, 3}, 4},
        {"down the middle", tri, {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 0.5f},
        {"through an edge (t = 0)", tri, {1, 0, 1}, {1, 0, -1}, 0.5f},
        {"through an edge (s = 0)", tri, {0, 1, 1}, {0, 1, -1}, 0.5f},
        {"through the long edge", tri, {1, 1, 1}, {1, 1, -1}, 0.5f},
        {"through a corner", tri, {2, 0, 1}, {2, 0, -1}, 0.5f},
        {"hit at p0", tri, {0.5f, 0.5f, 0}, {0.5f, 0.5f, -1}, 0},
        {"beside the triangle", tri, {1.5f, 1.5f, 1}, {1.5f, 1.5f, -1}, 0},
        {"zero-length segment", tri, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, 0},
        {"NaN end", tri, {0.5f, 0.5f, 1}, {kNaN, 0.5f, -1}, 0},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(TestSegmentTriangle(c.triangle, c.p0, c.p1), c.want) << c.name;
    const Vec3 nanTriangle[3] = {{0, 0, 0}, {2, kNaN, 0}, {0, 2, 0}};
    // A NaN in a triangle corner gives 0 rather than a hit.
    EXPECT_EQ(TestSegmentTriangle(nanTriangle, {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}), 0.0f);
}

// ---------------------------------------------------------------- spheres

TEST(SpherePolygonTest, AgreesWithTheExactDistance) {
    RandomScene scene(25);
    int touches = 0, checked = 0;
    for (int i = 0; i < 4000; ++i) {
        const Vec3 tri[3] = {scene.Point(5), scene.Point(5), scene.Point(5)};
        const Vec3 centre = scene.Point(6);
        const float r = scene.Uniform(0.1f, 4);
        const D3 a = FromVec(tri[0]), b = FromVec(tri[1]), c = FromVec(tri[2]);
        const auto want = oracle::DistanceToTriangle(FromVec(centre), a, b, c);
        const double longest = std::max({oracle::Norm(b - a), oracle::Norm(c - b), oracle::Norm(a - c)});
        // Spheres whose radius is within 1e-3 of the exact distance are too close to call and are
        // skipped.
        if (std::fabs(want.distance - r) < 1e-3) continue;
        // The angle-sum test counts feet within 1% of an edge's length outside
        // the triangle as inside: leave those to the tables.
        if (want.footOutside > 0 && want.footOutside < 0.01 * longest) continue;
        ++checked;
        // Contact needs a distance strictly less than r, which agrees with the tangent and
        // exactly-r cases in the table below.
        const bool touch = want.distance < r;
        touches += touch;
        EXPECT_EQ(TestSpherePolygon(tri, centre, 3, r), touch ? 1 : 0) << "case " << i;
    }
    EXPECT_GT(checked, 3000);
    EXPECT_GT(touches, 500);
}

TEST(SpherePolygonTest, EdgeCases) {
    const Vec3 tri[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    struct Case {
        const char* name;
        Vec3 centre;
        float r;
        int32_t want;
    };
    // The centre (-0.3, -0.4) is exactly 0.5 from corner (0, 0), so r = 0.6 touches and r = 0.5
    // does not. (2, -0.25, 0.25) is √(0.0625 + 0.0625) ≈ 0.354 from the edge along x, which is
    // less than 0.5. A centre 0.5 above the plane with r = 0.5 is tangent and gives 0.
    const Case cases[] = {
        {"centre in the plane inside", {1, 1, 0}, 0.5f, 1},
        {"tangent to the plane", {1, 1, 0.5f}, 0.5f, 0},
        {"just into the plane", {1, 1, 0.49f}, 0.5f, 1},
        {"corner closer than r", {-0.3f, -0.4f, 0}, 0.6f, 1},
        {"corner exactly r away", {-0.3f, -0.4f, 0}, 0.5f, 0},
        {"edge closer than r", {2, -0.25f, 0.25f}, 0.5f, 1},
        {"far away", {10, 10, 0}, 1, 0},
        {"NaN radius", {1, 1, 0}, kNaN, 0},
        {"NaN centre", {kNaN, 1, 0}, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TestSpherePolygon(tri, c.centre, 3, c.r), c.want) << c.name;
}

TEST(PointInPolygonTest, AngleSumCases) {
    const Vec3 tri[3] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
    EXPECT_TRUE(PointInPolygon({1, 1, 0}, tri, 3));           // centroid
    EXPECT_FALSE(PointInPolygon({3, 0, 0}, tri, 3));          // on a corner
    EXPECT_FALSE(PointInPolygon({100, 100, 0}, tri, 3));      // far away in the plane
    // Off the plane, the angles the edges subtend at the point shrink, so at height 1 their sum
    // falls short of a full turn. At 0.001 the sum is still close enough to count.
    EXPECT_FALSE(PointInPolygon({1, 1, 1}, tri, 3));          // above the centroid
    EXPECT_TRUE(PointInPolygon({1, 1, 0.001f}, tri, 3));      // just above it
    EXPECT_TRUE(PointInPolygon({1.5f, 0, 0}, tri, 3));        // on an edge: pi + pi
    // With no corners, no point is inside.
    EXPECT_FALSE(PointInPolygon({1, 1, 0}, tri, 0));
}

TEST(PointPlaneSideTest, ToleranceBoundaries) {
    float d = 0;
    // A point exactly at the tolerance distance, on either side, returns 0, and d receives its
    // distance, 0.5. With zero tolerance, a point in the plane also returns 0. A distance under
    // the tolerance returns 1, and one beyond it on the normal's side returns 2.
    EXPECT_EQ(PointPlaneSide({0, 0, 0.5f}, {0, 0, 1}, {0, 0, 0}, 0.5f, d), 0);
    EXPECT_FLOAT_EQ(d, 0.5f);
    EXPECT_EQ(PointPlaneSide({0, 0, -0.5f}, {0, 0, 1}, {0, 0, 0}, 0.5f, d), 0);
    EXPECT_EQ(PointPlaneSide({0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 0, d), 0);
    EXPECT_EQ(PointPlaneSide({0, 0, 0.2f}, {0, 0, 1}, {0, 0, 0}, 0.5f, d), 1);
    EXPECT_EQ(PointPlaneSide({0, 0, 2}, {0, 0, 1}, {0, 0, 0}, 0.5f, d), 2);
}

TEST(ClosestPointOnEdgeTest, EndsFootAndShortEdges) {
    struct Case {
        Vec3 a, b, p, want;
    };
    // Points before a clamp to a, points past b clamp to b, and (2, 5, 1) drops to its foot (2, 0,
    // 0). 1.000000001f rounds to 1.0f, so the last edge has zero length and the answer is a.
    const Case cases[] = {
        {{0, 0, 0}, {4, 0, 0}, {-3, 1, 0}, {0, 0, 0}},
        {{0, 0, 0}, {4, 0, 0}, {9, 1, 0}, {4, 0, 0}},
        {{0, 0, 0}, {4, 0, 0}, {2, 5, 1}, {2, 0, 0}},
        {{1, 1, 1}, {1, 1, 1.000000001f}, {5, 5, 5}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Vec3 got;
        ClosestPointOnEdge(got, c.a, c.b, c.p);
        EXPECT_FLOAT_EQ(got.x, c.want.x);
        EXPECT_FLOAT_EQ(got.y, c.want.y);
        EXPECT_FLOAT_EQ(got.z, c.want.z);
    }
}

TEST(SegmentPolygonTest, CrossingsOfThePlane) {
    const Vec3 tri[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    // Only a segment whose ends lie strictly on opposite sides, and which crosses inside the
    // triangle, returns 1. An end lying in the plane returns 0.
    EXPECT_EQ(TestSegmentPolygon(tri, {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 3), 1);
    EXPECT_EQ(TestSegmentPolygon(tri, {0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, 3), 0);  // one side
    EXPECT_EQ(TestSegmentPolygon(tri, {0.5f, 0.5f, 0}, {0.5f, 0.5f, -1}, 3), 0);    // an end on the plane
    EXPECT_EQ(TestSegmentPolygon(tri, {3, 3, 1}, {3, 3, -1}, 3), 0);                // beside it
    Vec3 point;
    // Normal (0, 0, 1) with -1 gives the plane z = 1, which the segment from z = 4 to z = 2
    // crosses there. A segment parallel to the plane gets p0 back.
    SegmentPlanePoint(point, {0, 0, 1}, {1, 2, 4}, {1, 2, 2}, -1);
    EXPECT_FLOAT_EQ(point.z, 1);
    SegmentPlanePoint(point, {0, 0, 1}, {1, 2, 4}, {3, 2, 4}, -1);  // parallel: p0
    EXPECT_FLOAT_EQ(point.x, 1);
    EXPECT_FLOAT_EQ(point.z, 4);
    // (1, -0.3, 0) is 0.3 from the edge along x, less than 0.5. (0.5, 0.5, 0) is 0.5 from the two
    // short edges and about 0.707 from the long one, so r = 0.4 reaches no edge even though the
    // point lies inside.
    EXPECT_EQ(TestEdgesSphere({1, -0.3f, 0}, tri, 3, 0.5f), 1);
    EXPECT_EQ(TestEdgesSphere({0.5f, 0.5f, 0}, tri, 3, 0.4f), 0);  // inside, but no edge that close
}

// ---------------------------------------------------------------- boxes

// A random rotation from three angles, scaled per axis.
void RandomAxes(RandomScene& scene, Vec3 axes[3]) {
    // x is a unit vector from two angles. Crossing it with another direction and normalising gives
    // y perpendicular to x, and z = x × y is then a unit vector perpendicular to both. Each axis
    // is then scaled to a half length in [0.2, 3).
    const float a = scene.Uniform(0, 6.3f), b = scene.Uniform(0, 6.3f), c = scene.Uniform(0, 6.3f);
    const Vec3 x{std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)};
    Vec3 y = Normalised(Cross(x, {std::cos(c), std::sin(c), 0.3f}));
    const Vec3 z = Cross(x, y);
    axes[0] = x * scene.Uniform(0.2f, 3);
    axes[1] = y * scene.Uniform(0.2f, 3);
    axes[2] = z * scene.Uniform(0.2f, 3);
}

TEST(BoxTrianglesTest, AgreesWithClippingTheTriangleToTheBox) {
    RandomScene scene(27);
    int overlaps = 0, checked = 0;
    for (int i = 0; i < 4000; ++i) {
        Vec3 axes[3];
        RandomAxes(scene, axes);
        const Vec3 centre = scene.Point(4);
        const Vec3 tri[3] = {scene.Point(6), scene.Point(6), scene.Point(6)};
        const std::array<D3, 3> t = {FromVec(tri[0]), FromVec(tri[1]), FromVec(tri[2])};
        const D3 c = FromVec(centre), a1 = FromVec(axes[0]), a2 = FromVec(axes[1]), a3 = FromVec(axes[2]);
        // The box is shrunk and grown by 1e-3 on every axis. If the two answers differ, the
        // triangle lies within that margin of the box's surface.
        const bool shrunk = oracle::BoxMeetsTriangle(c, a1, a2, a3, t, -1e-3);
        const bool grown = oracle::BoxMeetsTriangle(c, a1, a2, a3, t, 1e-3);
        if (shrunk != grown) continue;  // too close to touching to call
        ++checked;
        overlaps += grown;
        EXPECT_EQ(TestBoxTriangles(centre, axes[0], axes[1], axes[2], tri[0], tri[1], tri[2]), grown ? 1 : 0)
            << "case " << i;
    }
    // At least 3900 of the 4000 cases must be decided, and more than 500 must overlap.
    EXPECT_GT(checked, 3900);
    EXPECT_GT(overlaps, 500);
}

TEST(BoxTrianglesTest, EdgeCases) {
    const Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    // A corner exactly on the face x = 1.
    EXPECT_EQ(TestBoxTriangles({0, 0, 0}, x, y, z, {1, 0, 0}, {3, 0, 0}, {3, 1, 0}), 1);
    // A corner exactly on the face x = 1 counts as touching. Moving it to 1.001 misses.
    EXPECT_EQ(TestBoxTriangles({0, 0, 0}, x, y, z, {1.001f, 0, 0}, {3, 0, 0}, {3, 1, 0}), 0);
    // A tilted box above a large horizontal triangle: only the triangle's
    // normal separates them.
    const float s = std::sqrt(0.5f);
    // Both tilted axes reach s ≈ 0.707 down in z, so the box's lowest corner is at 2 − 1.414 ≈
    // 0.586, above the triangle at z = 0. At centre height 1.2 that corner is at about -0.214,
    // below it, so they meet.
    EXPECT_EQ(TestBoxTriangles({0, 0, 2}, Vec3{s, 0, s}, Vec3{0, 1, 0}, Vec3{-s, 0, s}, {-50, -50, 0}, {50, -50, 0},
                               {0, 50, 0}),
              0);
    EXPECT_EQ(TestBoxTriangles({0, 0, 1.2f}, Vec3{s, 0, s}, Vec3{0, 1, 0}, Vec3{-s, 0, s}, {-50, -50, 0},
                               {50, -50, 0}, {0, 50, 0}),
              1);
    // A flat box (zero half axis) is still tested.
    EXPECT_EQ(TestBoxTriangles({0, 0, 0}, x, y, {0, 0, 0}, {-5, -5, 0}, {5, -5, 0}, {0, 5, 0}), 1);
    // Lifted by 0.5, the flat box no longer reaches the triangle at z = 0.
    EXPECT_EQ(TestBoxTriangles({0, 0, 0.5f}, x, y, {0, 0, 0}, {-5, -5, 0}, {5, -5, 0}, {0, 5, 0}), 0);
    // A NaN in a triangle corner or in a box axis gives no overlap.
    EXPECT_EQ(TestBoxTriangles({0, 0, 0}, x, y, z, {kNaN, 0, 0}, {3, 0, 0}, {3, 1, 0}), 0);
    EXPECT_EQ(TestBoxTriangles({0, 0, 0}, x, Vec3{0, kNaN, 0}, z, {0, 0, 0}, {3, 0, 0}, {3, 1, 0}), 0);
}

// ---------------------------------------------------------------- cones

TEST(ConeTriangleTest, VertexEdgeAndFaceContacts) {
    const Vec3 up{0, 0, 1};
    // 0.017453292 converts degrees to radians. The cone opens 30 degrees about its axis, so at
    // height 5 its radius is 5 tan 30° ≈ 2.89.
    const float cos30 = std::cos(30 * 0.017453292f);
    struct Case {
        const char* name;
        Vec3 tri[3];
        int32_t want;
    };
    // The edge at y = 0.5 and z = 5 passes well inside that 2.89 radius. (10, 0, 1) is about 84
    // degrees off the axis. Triangles at z = -5 lie on the backward side of the apex, which does
    // not count.
    const Case cases[] = {
        {"vertex inside", {{0, 0, 5}, {10, 0, 5}, {10, 1, 5}}, 1},
        {"edge crosses", {{-10, 0.5f, 5}, {10, 0.5f, 5}, {10, 20, 5}}, 1},
        {"axis through the face", {{-10, -10, 5}, {10, -10, 5}, {0, 10, 5}}, 1},
        {"outside the cone", {{10, 0, 1}, {12, 0, 1}, {12, 1, 1}}, 0},
        {"behind the apex", {{-10, -10, -5}, {10, -10, -5}, {0, 10, -5}}, 0},
        {"edge crosses only the backward nappe", {{-10, 0.5f, -5}, {10, 0.5f, -5}, {10, 20, -5}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TestConeTriangle(up, {0, 0, 0}, cos30, c.tri), c.want) << c.name;
}

// ---------------------------------------------------------------- matrices

TEST(MatrixTest, RigidInverseUndoesRotationAndMovementOnly) {
    // Rotation of 40 degrees about z, then a movement.
    const float c = std::cos(40 * 0.017453292f), s = std::sin(40 * 0.017453292f);
    // The rotation fills elements 0 to 10 and the movement (3, -2, 7) sits in elements 12 to 14.
    const float rigid[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 3, -2, 7, 1};
    const Vec3 p{1.5f, -4, 2};
    Vec3 q = p;
    TransformPoint(rigid, q);
    float inverse[16];
    std::copy(rigid, rigid + 16, inverse);
    // InvertRigidMatrix overwrites its argument with the inverse.
    InvertRigidMatrix(inverse);
    TransformPoint(inverse, q);
    EXPECT_NEAR(q.x, p.x, 1e-5);
    EXPECT_NEAR(q.y, p.y, 1e-5);
    EXPECT_NEAR(q.z, p.z, 1e-5);
    EXPECT_TRUE(IsRigidMatrix(rigid));

    float scaled[16];
    std::copy(rigid, rigid + 16, scaled);
    // Doubling elements 0, 1, 4, 5 and 10 scales every axis by 2 and leaves the movement alone, so
    // the matrix is no longer rigid and its largest stretch is 2.
    for (int k : {0, 1, 4, 5, 10}) scaled[k] *= 2;
    EXPECT_FALSE(IsRigidMatrix(scaled));
    EXPECT_NEAR(LargestStretch(scaled), 2.0f, 1e-5);
    Vec3 r = p;
    TransformPoint(scaled, r);
    std::copy(scaled, scaled + 16, inverse);
    InvertRigidMatrix(inverse);
    Vec3 wrong = r;
    TransformPoint(inverse, wrong);
    // Applied to a scaled matrix, the rigid inverse leaves the point more than 1 away from where
    // it started.
    EXPECT_GT(std::fabs(wrong.x - p.x) + std::fabs(wrong.y - p.y) + std::fabs(wrong.z - p.z), 1.0f);
    // The affine inverse does undo it.
    std::copy(scaled, scaled + 16, inverse);
    ASSERT_TRUE(InvertAffineMatrix(inverse));
    TransformPoint(inverse, r);
    EXPECT_NEAR(r.x, p.x, 1e-5);
    EXPECT_NEAR(r.y, p.y, 1e-5);
    EXPECT_NEAR(r.z, p.z, 1e-5);

    // The second axis is all zeros, so the matrix has no inverse and InvertAffineMatrix returns
    // false.
    float flat[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_FALSE(InvertAffineMatrix(flat));
}

TEST(MatrixTest, LargestStretchOfANonUniformScaling) {
    const float m[16] = {0.5f, 0, 0, 0, 0, 3, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // The axes have lengths 0.5, 3 and 2, so the largest stretch is 3.
    EXPECT_NEAR(LargestStretch(m), 3.0f, 1e-5);
    // A shear stretches beyond its column lengths: [[1, 1], [0, 1]] by the golden ratio.
    const float shear[16] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_NEAR(LargestStretch(shear), (1 + std::sqrt(5.0)) / 2, 1e-5);
}

TEST(ProjectionTest, ReportsFailureAndWritesNothing) {
    float x = 7, y = 8, z = 9;
    EXPECT_EQ(ProjectWorldToScreen(1, 2, 3, x, y, z), 0);
    // Both projections return 0 here. The sum 7 + 8 + 9 = 24 confirms that none of the three
    // outputs was written.
    EXPECT_EQ(ProjectScreenToWorld(1, 2, 3, x, y, z), 0);
    EXPECT_EQ(x + y + z, 24);
}

}  // namespace
