// The checks by which the collision queries pass over triangles and tree
// nodes without testing them. A triangle's check fails only where its test
// could not report a hit; a node's check fails only where the check, or the
// test, of every triangle inside it would fail. So the queries answer as if
// they had tested every triangle.
#pragma once

#include "engine3d/geometry.h"
#include "engine3d/triangle_tree.h"

// Whether the sphere test (centre, radius r) could report a touch of the
// triangle: only when the centre lies within r of the triangle's box, give
// or take 5% of the box's size, more than the slack of the test's angle-sum
// inside check (a foot within about 1% of the triangle's size outside it
// counts as inside).
bool SphereMayReach(const Vec3 triangle[3], Vec3 centre, float r);
// The same for the triangles of a node: their boxes lie inside its box and
// are no larger than its largest size. A negative radius passes every
// triangle's check but touches no triangle; it passes the node's too.
bool SphereMayReach(const TriangleTree::Node& node, Vec3 centre, float r);

// The line p0 + t (p1 - p0) of a ray query, ready for a quick look at
// triangle and node boxes.
class LineCull {
public:
    LineCull(Vec3 p0, Vec3 p1);

    // False only when the line clearly misses the triangle's line box: the
    // segment test could then find no hit inside the triangle. NaN anywhere
    // leaves the decision to the test.
    bool MayHit(const Vec3 triangle[3]) const;
    // The same look at a node's box, made so that it never turns the line
    // away where one of the node's triangles would let it in: an axis whose
    // inverse is not finite, or whose bound comes out NaN, bounds nothing,
    // and the bounds are told apart by the direction's sign.
    bool MayEnter(const TriangleTree::Node& node) const;

private:
    float origin_[3];
    float inverse_[3];
    bool parallel_[3];
};

// True when one of the box query's own axes (box centre + x a1 + y a2 + z a3)
// separates it from everything in box. The box test tries these axes first
// of all, so it would separate every triangle inside box as well.
bool BoxQuerySeparates(const Box3& box, Vec3 centre, Vec3 a1, Vec3 a2, Vec3 a3);
// A box around the points TransformPoint (m) makes of the points of box.
Box3 TransformedBox(const float m[16], const Box3& box);

// Whether the cone test (unit axis, apex, squared cosine of the half-angle)
// could report a hit among a node's triangles.
bool ConeMayReach(const TriangleTree::Node& node, Vec3 axis, Vec3 apex, float cos2);
