/*
 * Implements the triangle tests behind the collision queries: sphere, segment, line, oriented box
 * and cone against a triangle. The sphere test goes from plane distance (PointPlaneSide) to the
 * angle-sum inside test (PointInPolygon) for the centre's foot, and falls back to edge distances
 * through ClosestPointOnEdge. The line and cone tests share LineTriangleParameter, which finds
 * where the line meets the triangle's plane and the hit's barycentric coordinates. The box test is
 * a separating-axis test built on BoxSpan. No state survives between calls.
 */
#include "engine3d/geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLengthTolerance = 1e-7;  // against squared lengths
constexpr double kEdgeTolerance = 1e-8;    // against lengths and their products
constexpr float kInsideAngleSum = 6.2203536f;  // 0.99 x 2 pi

// |v| when v.v exceeds the length tolerance, else 0.
float LengthOrZero(Vec3 v) {
    // PointInPolygon relies on the 0 to skip edges with an end at p, where the angle is undefined.
    const float squared = Dot(v, v);
    return static_cast<double>(squared) > kLengthTolerance ? std::sqrt(squared) : 0.0f;
}

// The separating-axis step of the box test: true when the box and the
// triangle lie apart along axis.
bool SeparatedAlong(Vec3 axis, Vec3 centre, Vec3 a1, Vec3 a2, Vec3 a3, Vec3 v0, Vec3 v1, Vec3 v2) {
    const Span box = BoxSpan(axis, centre, a1, a2, a3);
    // A zero axis, which a cross product of parallel vectors yields, projects everything to 0. It
    // therefore never separates and leaves the decision to the other axes.
    const float p0 = Dot(axis, v0), p1 = Dot(axis, v1), p2 = Dot(axis, v2);
    const float high = std::max(p0, std::max(p1, p2));
    const float low = std::min(p0, std::min(p1, p2));
    return high < box.low || low > box.high;
}

// The line p0-p1 against the triangle: true with the line parameter of the
// hit in r, false for no hit (including every case that would divide by 0).
bool LineTriangleParameter(const Vec3* triangle, Vec3 p0, Vec3 p1, float& r) {
    const Vec3 u = triangle[1] - triangle[0];
    const Vec3 v = triangle[2] - triangle[0];
    const Vec3 nrm = Cross(u, v);
    if (nrm.x == 0 && nrm.y == 0 && nrm.z == 0) return false;
    const Vec3 dir = p1 - p0;
    const Vec3 w0 = p0 - triangle[0];
    const float a = -Dot(nrm, w0);
    const float b = Dot(nrm, dir);
    if (b == 0) return false;
    // r makes nrm.(p0 + r dir - triangle[0]) zero. Example: for a triangle in the plane z = 0 with
    // p0 = (0,0,2) and p1 = (0,0,1), a = -2c and b = -c for nrm = (0,0,c), so r = 2 and the hit
    // lies at z = 0.
    r = a / b;
    if (!std::isfinite(r)) return false;
    const Vec3 hit = p0 + dir * r;
    const Vec3 w = hit - triangle[0];
    const float uu = Dot(u, u), uv = Dot(u, v), vv = Dot(v, v), wu = Dot(w, u), wv = Dot(w, v);
    // The denominator equals -|u x v|^2 in exact arithmetic, so this check only catches rounding
    // to 0 for nearly flat triangles.
    const float denominator = uv * uv - uu * vv;
    if (denominator == 0) return false;
    // Written so that NaN fails every test.
    const float s = (uv * wv - vv * wu) / denominator;
    if (!(s >= 0 && s <= 1)) return false;
    const float t = (uv * wu - uu * wv) / denominator;
    // s and t are the hit's coordinates along u and v. s, t >= 0 with s + t <= 1 put it inside the
    // triangle or on its border.
    if (!(t >= 0 && s + t <= 1)) return false;
    return true;
}

bool InsideCone(Vec3 u, Vec3 apex, float cos2, Vec3 x) {
    const Vec3 d = x - apex;
    const float along = Dot(u, d);
    // The squared form avoids a square root: along >= 0 keeps the forward half, and the apex
    // itself (d = 0) counts as inside.
    return along >= 0 && along * along >= cos2 * Dot(d, d);
}

// Whether edge a-b crosses the cone's surface on its forward side: the roots
// of (u.D(t))^2 - cosA^2 D(t).D(t) = 0 for D(t) = a + t (b - a) - apex.
bool EdgeCrossesCone(Vec3 u, Vec3 apex, float cos2, Vec3 a, Vec3 b) {
    const Vec3 e = b - a;
    const Vec3 w = a - apex;
    const float ue = Dot(u, e), uw = Dot(u, w);
    const float qa = ue * ue - cos2 * Dot(e, e);
    const float qb = 2.0f * (uw * ue - cos2 * Dot(w, e));
    const float qc = uw * uw - cos2 * Dot(w, w);
    float roots[2];
    int count = 0;
    // qa is 0 when the edge runs parallel to a line of the cone's surface, and the equation is
    // then linear.
    if (qa == 0) {
        if (qb == 0) return false;
        roots[count++] = -qc / qb;
    } else {
        const float discriminant = qb * qb - 4.0f * qa * qc;
        if (!(discriminant >= 0)) return false;
        const float root = std::sqrt(discriminant);
        roots[count++] = (-qb - root) / (2.0f * qa);
        roots[count++] = (-qb + root) / (2.0f * qa);
    }
    for (int i = 0; i < count; ++i) {
        const float t = roots[i];
        // Squaring admits the backward half of the cone too, so a root must also lie on the edge
        // (t in 0..1) with u.D(t) >= 0.
        if (t >= 0 && t <= 1 && uw + t * ue >= 0) return true;
    }
    return false;
}

}  // namespace

float Length(Vec3 v) { return std::sqrt(Dot(v, v)); }

Span BoxSpan(Vec3 axis, Vec3 centre, Vec3 a1, Vec3 a2, Vec3 a3) {
    // radius is the box's half-extent along axis. Example: axis (1,0,0), half axes (2,0,0),
    // (0,1,0) and (0,0,1) and centre (5,0,0) give the span 2..8.
    const float radius = std::fabs(Dot(axis, a1)) + std::fabs(Dot(axis, a2)) + std::fabs(Dot(axis, a3));
    const float k = Dot(axis, centre);
    return {k - radius, k + radius};
}

Vec3 Normalised(Vec3 v) {
    const float squared = Dot(v, v);
    if (static_cast<double>(squared) > kLengthTolerance) {
        const float length = std::sqrt(squared);
        if (length != 0) return {v.x / length, v.y / length, v.z / length};
    }
    return v;
}

bool IsFinite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

int32_t PointPlaneSide(Vec3 p, Vec3 nrm, Vec3 q, float tolerance, float& distance) {
    // d is nrm.(p - q), which is a true distance only for a unit nrm. Example with tolerance 0.5:
    // d = 0.2 gives 1, d = 0.7 gives 2 and d = -0.7 gives 0. A d exactly equal to the tolerance
    // also gives 0.
    const float d = -Dot(nrm, q) + Dot(nrm, p);
    distance = d;
    if (std::fabs(d) < tolerance) return 1;
    if (d > tolerance) return 2;
    return 0;
}

bool PointInPolygon(Vec3 p, const Vec3* vertices, int32_t n) {
    float sum = 0;
    // Each edge adds the angle it subtends at p. These total 2 pi inside a planar polygon and less
    // outside. Example: the centre of a square sees four right angles. With n = 0 the sum stays 0
    // and the answer is false.
    for (int32_t i = 0; i < n; ++i) {
        const Vec3 a = vertices[i] - p;
        const Vec3 b = vertices[(i + 1) % n] - p;
        const float m = LengthOrZero(a) * LengthOrZero(b);
        if (static_cast<double>(m) <= kEdgeTolerance) continue;
        // Rounding can push the cosine of a straight angle just past -1
        // (p on an edge); acos would then poison the whole sum with NaN.
        sum += std::acos(std::clamp(Dot(a, b) / m, -1.0f, 1.0f));
    }
    return sum >= kInsideAngleSum;
}

void ClosestPointOnEdge(Vec3& out, Vec3 a, Vec3 b, Vec3 p) {
    const Vec3 u = Normalised(b - a);
    const float length = Length(b - a);
    if (static_cast<double>(length) < kEdgeTolerance) {
        out = a;
        return;
    }
    // Projects p onto the edge direction and clamps to the ends. Example: a = (0,0,0), b = (2,0,0)
    // and p = (1,5,0) give t = 1 and out = (1,0,0), while p = (3,1,0) gives b.
    const float t = Dot(u, p - a);
    if (t <= 0) {
        out = a;
    } else if (t >= length) {
        out = b;
    } else {
        out = a + u * t;
    }
}

int32_t TestEdgesSphere(Vec3 centre, const Vec3* vertices, int32_t n, float r) {
    // Returns at the first edge strictly within r. The last edge wraps from the final corner back
    // to the first.
    for (int32_t i = 0; i < n; ++i) {
        Vec3 nearest;
        ClosestPointOnEdge(nearest, vertices[i], vertices[(i + 1) % n], centre);
        if (Length(centre - nearest) < r) return 1;
    }
    return 0;
}

int32_t TestSpherePolygon(const Vec3* triangle, Vec3 centre, int32_t n, float r) {
    if (n != 3) return 0;
    const Vec3 corners[3] = {triangle[0], triangle[1], triangle[2]};
    // The normal's orientation does not matter, since d is signed along it and centre - nrm d is
    // the foot on the plane either way.
    const Vec3 nrm = Normalised(Cross(corners[2] - corners[0], corners[1] - corners[0]));
    float d;
    // A centre r or more from the plane cannot touch the triangle, so the test ends early.
    if (PointPlaneSide(centre, nrm, corners[0], r, d) != 1) return 0;
    if (PointInPolygon(centre - nrm * d, corners, 3)) return 1;
    // The foot lies outside, but the sphere can still reach over an edge or corner.
    return TestEdgesSphere(centre, corners, 3, r);
}

float TestSegmentTriangle(const Vec3* triangle, Vec3 p0, Vec3 p1) {
    float r;
    return LineTriangleParameter(triangle, p0, p1, r) ? r : 0.0f;
}

int32_t TestBoxTriangles(Vec3 centre, Vec3 a1, Vec3 a2, Vec3 a3, Vec3 v0, Vec3 v1, Vec3 v2) {
    // NaN would make every comparison false, so nothing would separate.
    for (Vec3 v : {centre, a1, a2, a3, v0, v1, v2})
        if (!IsFinite(v)) return 0;
    const Vec3 e0 = v1 - v0, e1 = v2 - v1, e2 = v0 - v2;
    // The candidates are the 3 half axes, the triangle's normal and the 9 cross products of half
    // axes with triangle edges.
    const Vec3 axes[13] = {a1,
                           a2,
                           a3,
                           Cross(v1 - v0, v2 - v0),
                           Cross(a1, e0),
                           Cross(a1, e1),
                           Cross(a1, e2),
                           Cross(a2, e0),
                           Cross(a2, e1),
                           Cross(a2, e2),
                           Cross(a3, e0),
                           Cross(a3, e1),
                           Cross(a3, e2)};
    for (const Vec3& axis : axes)
        if (SeparatedAlong(axis, centre, a1, a2, a3, v0, v1, v2)) return 0;
    return 1;
}

void TransformPoint(const float m[16], Vec3& p) {
    // p is copied first because p.x is overwritten before p.y and p.z are computed from it.
    const Vec3 in = p;
    p.x = in.x * m[0] + in.y * m[4] + in.z * m[8] + m[12];
    p.y = in.x * m[1] + in.y * m[5] + in.z * m[9] + m[13];
    p.z = in.x * m[2] + in.y * m[6] + in.z * m[10] + m[14];
}

void SegmentPlanePoint(Vec3& out, Vec3 nrm, Vec3 p0, Vec3 p1, float d) {
    const Vec3 u = Normalised(p1 - p0);
    const float numerator = -(Dot(nrm, p0) + d);
    const float denominator = Dot(nrm, u);
    // Steps from p0 along the unit direction. Example: nrm (0,0,1), d = 0, p0 = (0,0,2) and p1 =
    // (0,0,-2) give numerator -2 and denominator -1, so out = (0,0,0).
    out = denominator == 0 ? p0 : p0 + u * (numerator / denominator);
}

int32_t TestSegmentPolygon(const Vec3* triangle, Vec3 p0, Vec3 p1, int32_t n) {
    const Vec3 nrm = Normalised(Cross(triangle[2] - triangle[0], triangle[1] - triangle[0]));
    const float d = -Dot(nrm, triangle[0]);
    const float d0 = Dot(nrm, p0) + d;
    const float d1 = Dot(nrm, p1) + d;
    // An end on the plane makes the product 0, and a NaN product fails too; both return 0.
    if (!(d0 * d1 < 0)) return 0;
    Vec3 crossing;
    SegmentPlanePoint(crossing, nrm, p0, p1, d);
    return PointInPolygon(crossing, triangle, n) ? 1 : 0;
}

int32_t TestConeTriangle(Vec3 u, Vec3 apex, float cosA, const Vec3* triangle) {
    // Any non-finite input gives 0 before the tests begin.
    if (!IsFinite(u) || !IsFinite(apex) || !std::isfinite(cosA)) return 0;
    for (int i = 0; i < 3; ++i)
        if (!IsFinite(triangle[i])) return 0;
    const float cos2 = cosA * cosA;
    for (int i = 0; i < 3; ++i)
        if (InsideCone(u, apex, cos2, triangle[i])) return 1;
    if (EdgeCrossesCone(u, apex, cos2, triangle[0], triangle[1]) ||
        EdgeCrossesCone(u, apex, cos2, triangle[0], triangle[2]) ||
        EdgeCrossesCone(u, apex, cos2, triangle[1], triangle[2]))
        return 1;
    float r;
    // This last stage catches a cone whose axis pierces the face while every corner and edge stays
    // outside. r >= 0 keeps the hit on the forward side of the apex.
    return LineTriangleParameter(triangle, apex, apex + u, r) && r >= 0 ? 1 : 0;
}

int32_t ProjectWorldToScreen(float, float, float, float&, float&, float&) { return 0; }
int32_t ProjectScreenToWorld(float, float, float, float&, float&, float&) { return 0; }
