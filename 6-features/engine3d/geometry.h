// Single-precision geometry of the collision queries: points, triangles and
// 4x4 column-major matrices (see matrix4.h; their inverses in
// matrix_inverse.h). Squared lengths are compared
// with 1e-7 and lengths (or their products) with 1e-8, widened to double.
//
// Normalising v: when v.v (as double) exceeds 1e-7 and |v| is not 0, v is
// divided by |v|; a shorter vector is left as it is.
//
// Inputs holding NaN never report a hit; a triangle of zero area and a
// segment or direction of zero length never report a hit where a division
// by them would be needed (segment, ray and cone tests).
#pragma once

#include <cstdint>

#include "engine3d/matrix_inverse.h"

struct Vec3 {
    float x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec3 v);  // sqrtf(v.v)
Vec3 Normalised(Vec3 v);
bool IsFinite(Vec3 v);

// Side of the plane (normal nrm through q) that p lies on: 1 within the
// tolerance, 2 in front beyond it, 0 otherwise. distance gets the signed
// distance along nrm.
int32_t PointPlaneSide(Vec3 p, Vec3 nrm, Vec3 q, float tolerance, float& distance);

// True when the angles subtended at p by the polygon's edges sum to at least
// 0.99 x 2 pi: p lies inside (or on an edge of) the polygon in its plane.
bool PointInPolygon(Vec3 p, const Vec3* vertices, int32_t n);

// The point of segment a-b nearest to p (a for a segment shorter than 1e-8).
void ClosestPointOnEdge(Vec3& out, Vec3 a, Vec3 b, Vec3 p);

// 1 when the sphere (centre, radius r) reaches into the triangle: its plane
// strictly closer than r and the centre's foot inside, or an edge strictly
// closer than r. n must be 3.
int32_t TestSpherePolygon(const Vec3* triangle, Vec3 centre, int32_t n, float r);

// 1 when an edge of the polygon is strictly closer than r to the centre.
int32_t TestEdgesSphere(Vec3 centre, const Vec3* vertices, int32_t n, float r);

// The line through p0 and p1 against the triangle (edges and corners
// included): the parameter r of the hit p0 + r (p1 - p0), of any sign; 0
// for no hit (a hit exactly at p0 looks the same), for a line parallel to
// the plane and for a degenerate triangle.
float TestSegmentTriangle(const Vec3* triangle, Vec3 p0, Vec3 p1);

struct Span {
    float low, high;
};
// What the box centre + x a1 + y a2 + z a3 covers along axis, measured as
// dot products with axis (axis need not be a unit vector).
Span BoxSpan(Vec3 axis, Vec3 centre, Vec3 a1, Vec3 a2, Vec3 a3);

// 1 when the box centre + x a1 + y a2 + z a3 (x, y, z in -1..1; the half
// axes need not be unit length) overlaps the triangle, touching included: a
// separating-axis test over 13 axes. The axes tried are the half axes
// themselves, so for half axes that are not orthogonal it can report an
// overlap of shapes that are apart.
int32_t TestBoxTriangles(Vec3 centre, Vec3 a1, Vec3 a2, Vec3 a3, Vec3 v0, Vec3 v1, Vec3 v2);

// p := m x (p, 1).
void TransformPoint(const float m[16], Vec3& p);

// Where the line p0-p1 meets the plane nrm.X + d = 0; p0 when parallel.
void SegmentPlanePoint(Vec3& out, Vec3 nrm, Vec3 p0, Vec3 p1, float d);

// 1 when the segment's ends lie strictly on opposite sides of the
// triangle's plane and the crossing lies inside the polygon.
int32_t TestSegmentPolygon(const Vec3* triangle, Vec3 p0, Vec3 p1, int32_t n);

// 1 when the triangle meets the solid cone {X : u.(X - apex) >= 0 and
// (u.(X - apex))^2 >= cosA^2 |X - apex|^2}; u must be a unit vector.
int32_t TestConeTriangle(Vec3 u, Vec3 apex, float cosA, const Vec3* triangle);

// The world/screen conversions of the commands are not available on this
// platform: 0, nothing written.
int32_t ProjectWorldToScreen(float x, float y, float z, float& outX, float& outY, float& outZ);
int32_t ProjectScreenToWorld(float x, float y, float z, float& outX, float& outY, float& outZ);
