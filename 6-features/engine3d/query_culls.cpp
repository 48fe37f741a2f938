#include "engine3d/query_culls.h"

#include <algorithm>
#include <cmath>

namespace {

// Whether the sphere test could report a touch of a triangle inside box
// (size: the sum of the triangle box's sides): only when the centre lies
// within r of it, give or take the slack of the angle-sum inside test (a
// foot within about 1% of the triangle's size outside it counts as inside).
// The check keeps 5% of the size to spare, so skipping the test never
// changes an answer. A larger box or size only passes more easily.
bool SphereMayReach(const Box3& box, float size, Vec3 centre, float r) {
    float outside2 = 0;
    const float* c = &centre.x;
    for (int axis = 0; axis < 3; ++axis) {
        const float gap = std::max(box.low[axis] - c[axis], c[axis] - box.high[axis]);
        if (gap > 0) outside2 += gap * gap;
    }
    const float limit = r + 0.05f * size;
    return !(outside2 > limit * limit) || !(limit >= 0);
}

// The box's corner farthest along v, and the one farthest against it.
Vec3 FarCorner(const Box3& box, Vec3 v, bool along) {
    Vec3 corner;
    for (int axis = 0; axis < 3; ++axis)
        (&corner.x)[axis] = ((&v.x)[axis] >= 0) == along ? box.high[axis] : box.low[axis];
    return corner;
}

}  // namespace

bool SphereMayReach(const Vec3 triangle[3], Vec3 centre, float r) {
    const Box3 box = TriangleBox(triangle);
    return SphereMayReach(box, BoxSize(box), centre, r);
}

bool SphereMayReach(const TriangleTree::Node& node, Vec3 centre, float r) {
    return !(r >= 0) || SphereMayReach(node.box, node.largestSize, centre, r);
}

LineCull::LineCull(Vec3 p0, Vec3 p1) : origin_{p0.x, p0.y, p0.z} {
    const Vec3 dir = p1 - p0;
    const float d[3] = {dir.x, dir.y, dir.z};
    for (int axis = 0; axis < 3; ++axis) {
        parallel_[axis] = d[axis] == 0;
        inverse_[axis] = parallel_[axis] ? 0 : 1 / d[axis];
    }
}

bool LineCull::MayHit(const Vec3 triangle[3]) const {
    const Box3 box = LineBox(TriangleBox(triangle));
    float enter = -INFINITY, leave = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        const float low = box.low[axis], high = box.high[axis];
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

bool LineCull::MayEnter(const TriangleTree::Node& node) const {
    float enter = -INFINITY, leave = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        const float low = node.box.low[axis], high = node.box.high[axis];
        if (parallel_[axis]) {
            if (origin_[axis] < low || origin_[axis] > high) return false;
            continue;
        }
        if (!std::isfinite(inverse_[axis])) continue;
        float t0 = (low - origin_[axis]) * inverse_[axis], t1 = (high - origin_[axis]) * inverse_[axis];
        if (inverse_[axis] < 0) std::swap(t0, t1);
        if (t0 > enter) enter = t0;
        if (t1 < leave) leave = t1;
    }
    return !(enter > leave);
}

// True when one of the box query's own axes separates it from everything
// in box. Dot products grow with each coordinate in the direction of the
// axis's component, so no point of box projects beyond its far corners: the
// box test, which tries these axes first of all, would separate each
// triangle inside as well.
bool BoxQuerySeparates(const Box3& box, Vec3 centre, Vec3 a1, Vec3 a2, Vec3 a3) {
    for (const Vec3& axis : {a1, a2, a3}) {
        const Span query = BoxSpan(axis, centre, a1, a2, a3);
        if (Dot(axis, FarCorner(box, axis, true)) < query.low || Dot(axis, FarCorner(box, axis, false)) > query.high)
            return true;
    }
    return false;
}

// The box around where m carries the points of box: every output
// coordinate of TransformPoint grows or shrinks with each input coordinate
// by the sign of its matrix entry, so its extremes come from corners.
Box3 TransformedBox(const float m[16], const Box3& box) {
    Box3 moved;
    for (int out = 0; out < 3; ++out) {
        const Vec3 row{m[out], m[4 + out], m[8 + out]};
        Vec3 high = FarCorner(box, row, true), low = FarCorner(box, row, false);
        TransformPoint(m, high);
        TransformPoint(m, low);
        moved.high[out] = (&high.x)[out];
        moved.low[out] = (&low.x)[out];
    }
    return moved;
}

// Whether the cone may meet a node. The cone is the set of points at most
// the half-angle off the axis, ahead of the apex. A node is turned away only
// when the sphere around its box lies outside the cone by 5% of its distance
// from the apex, far beyond what rounding can move a hit of the cone test,
// and when none of its triangles is thin enough for the test's face solve to
// report a hit away from the triangle.
bool ConeMayReach(const TriangleTree::Node& node, Vec3 axis, Vec3 apex, float cos2) {
    if (node.hasThin) return true;
    const Box3& box = node.box;
    double centre[3], d[3], radius2 = 0, along = 0, d2 = 0, axis2 = 0, magnitude = 0;
    const double u[3] = {axis.x, axis.y, axis.z};
    const double a[3] = {apex.x, apex.y, apex.z};
    for (int i = 0; i < 3; ++i) {
        const double half = (double{box.high[i]} - box.low[i]) / 2;
        centre[i] = double{box.low[i]} + half;
        radius2 += half * half;
        d[i] = centre[i] - a[i];
        along += u[i] * d[i];
        d2 += d[i] * d[i];
        axis2 += u[i] * u[i];
        magnitude += std::fabs(centre[i]) + std::fabs(a[i]);
    }
    // Boxes without a finite centre, axes that are not unit vectors and
    // angles without a cosine are never turned away.
    if (!std::isfinite(d2) || !std::isfinite(radius2) || !(axis2 > 0.5 && axis2 < 2) || !(cos2 >= 0 && cos2 <= 1))
        return true;
    along /= std::sqrt(axis2);
    const double distance = std::sqrt(d2), radius = std::sqrt(radius2);
    const double off = std::sqrt(std::max(0.0, d2 - along * along));
    const double c = std::sqrt(double{cos2}), s = std::sqrt(1 - double{cos2});
    // Off the cone: to its side when the foot on its surface lies ahead of
    // the apex, else to the apex itself.
    const double outside = along * c + off * s >= 0 ? off * c - along * s : distance;
    const double margin = 0.05 * (distance + radius) + 1e-5 * magnitude;
    return !(outside > radius + margin);
}
