// Independent double-precision answers for the geometry tests: exact
// closest points, a line-triangle solve, and a box-triangle overlap found by
// clipping the triangle to the box.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine3d/geometry.h"

namespace oracle {

struct D3 {
    double x, y, z;
};
inline D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Norm(D3 a) { return std::sqrt(Dot(a, a)); }
inline D3 FromVec(Vec3 v) { return {v.x, v.y, v.z}; }

inline D3 ClosestOnSegment(D3 p, D3 a, D3 b) {
    const D3 ab = b - a;
    const double len2 = Dot(ab, ab);
    if (len2 == 0) return a;
    const double t = std::clamp(Dot(p - a, ab) / len2, 0.0, 1.0);
    return a + ab * t;
}

// Distance from p to the solid triangle abc, and how far p's foot in the
// triangle's plane lies outside the triangle (0 when inside).
struct TriangleDistance {
    double distance;
    double footOutside;
};

inline TriangleDistance DistanceToTriangle(D3 p, D3 a, D3 b, D3 c) {
    const D3 n = Cross(b - a, c - a);
    const double n2 = Dot(n, n);
    D3 foot = p;
    if (n2 > 0) foot = p - n * (Dot(p - a, n) / n2);
    bool inside = false;
    if (n2 > 0) {
        const double s1 = Dot(Cross(b - a, foot - a), n), s2 = Dot(Cross(c - b, foot - b), n),
                     s3 = Dot(Cross(a - c, foot - c), n);
        inside = s1 >= 0 && s2 >= 0 && s3 >= 0;
    }
    double edge = 1e300;
    D3 nearestToFoot = foot;
    for (auto [u, v] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
        const D3 q = ClosestOnSegment(foot, u, v);
        if (Norm(foot - q) < edge) {
            edge = Norm(foot - q);
            nearestToFoot = q;
        }
    }
    if (inside) return {Norm(p - foot), 0};
    double best = 1e300;
    for (auto [u, v] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
        best = std::min(best, Norm(p - ClosestOnSegment(p, u, v)));
    return {best, Norm(foot - nearestToFoot)};
}

// The line p0 + t (p1 - p0) against triangle abc: t and the barycentric
// weights of the hit (all three must be >= 0 for a hit); false when parallel
// or degenerate.
struct LineHit {
    double t, w0, w1, w2;
};
inline bool LineAgainstTriangle(D3 p0, D3 p1, D3 a, D3 b, D3 c, LineHit& hit) {
    const D3 d = p1 - p0, e1 = b - a, e2 = c - a;
    const D3 h = Cross(d, e2);
    const double det = Dot(e1, h);
    if (std::fabs(det) < 1e-12) return false;
    const D3 s = p0 - a;
    const double u = Dot(s, h) / det;
    const D3 q = Cross(s, e1);
    const double v = Dot(d, q) / det;
    hit = {Dot(e2, q) / det, 1 - u - v, u, v};
    return true;
}

// Sutherland-Hodgman clipping of a polygon by the half-space x . n <= limit.
inline std::vector<D3> Clip(const std::vector<D3>& polygon, D3 n, double limit) {
    std::vector<D3> out;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const D3 a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        const double da = Dot(a, n) - limit, db = Dot(b, n) - limit;
        if (da <= 0) out.push_back(a);
        if ((da < 0 && db > 0) || (da > 0 && db < 0)) out.push_back(a + (b - a) * (da / (da - db)));
    }
    return out;
}

// Whether the triangle meets the box centre + x a1 + y a2 + z a3 (|x|, |y|,
// |z| <= 1 + grow): the triangle in box coordinates, clipped to the cube.
inline bool BoxMeetsTriangle(D3 centre, D3 a1, D3 a2, D3 a3, const std::array<D3, 3>& triangle, double grow) {
    // Box coordinates through the inverse of [a1 a2 a3].
    const D3 r0 = Cross(a2, a3), r1 = Cross(a3, a1), r2 = Cross(a1, a2);
    const double det = Dot(a1, r0);
    std::vector<D3> polygon;
    for (const D3& v : triangle) {
        const D3 rel = v - centre;
        polygon.push_back({Dot(rel, r0) / det, Dot(rel, r1) / det, Dot(rel, r2) / det});
    }
    const D3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const D3& n : normals) {
        polygon = Clip(polygon, n, 1 + grow);
        if (polygon.empty()) return false;
    }
    return true;
}

}  // namespace oracle
