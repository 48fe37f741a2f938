/*
 * Builds the tree in one pass over a mesh frame's triangles. Each triangle's grown box, size,
 * thinness and box middle are computed once, then BuildRange splits the triangle order recursively
 * at the median of the middles along their widest axis. Nodes are stored depth first: each node is
 * followed by its left subtree and then its right, so an inner node records only its right child's
 * index. A leaf holds at most kLeafTriangles consecutive places in the order. The tree keeps the
 * records it was built from, which Covers compares later.
 */
#include "engine3d/triangle_tree.h"

#include <algorithm>
#include <cmath>

#include "engine3d/mesh.h"

namespace {

constexpr int32_t kLeafTriangles = 4;
// A triangle whose corner angle at V0 has a squared sine below this is thin:
// the face solve of the cone test divides by a difference that rounding can
// swamp, and may report a hit far from the triangle.
constexpr double kThinSquaredSine = 1e-3;

float Axis(const Vec3& v, int axis) { return (&v.x)[axis]; }

// The squared sine of the corner angle is |u x v|^2 / (|u|^2 |v|^2), compared here without
// dividing. The 1e-3 threshold marks angles under about 1.8 degrees, or over about 178.2, as thin.
// A zero-length edge or a NaN makes the comparison false, so such triangles count as thin too.
bool IsThin(const Vec3 t[3]) {
    // The edges as the face solve computes them, in float.
    const Vec3 u = t[1] - t[0];
    const Vec3 v = t[2] - t[0];
    const double ux = u.x, uy = u.y, uz = u.z, vx = v.x, vy = v.y, vz = v.z;
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const double cross = cx * cx + cy * cy + cz * cz;
    const double lengths = (ux * ux + uy * uy + uz * uz) * (vx * vx + vy * vy + vz * vz);
    return !(cross > kThinSquaredSine * lengths);
}

bool IsFiniteBox(const Box3& box) {
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(box.low[axis]) || !std::isfinite(box.high[axis])) return false;
    return true;
}

}  // namespace

Box3 TriangleBox(const Vec3 t[3]) {
    Box3 box;
    for (int axis = 0; axis < 3; ++axis) {
        const float a = Axis(t[0], axis), b = Axis(t[1], axis), c = Axis(t[2], axis);
        box.low[axis] = std::min(a, std::min(b, c));
        box.high[axis] = std::max(a, std::max(b, c));
    }
    return box;
}

// With low 2 and high 4 the margin is 0.02 + 0.000006, giving 1.979994 to 4.020006. The magnitude
// term gives a zero-width side a margin wherever it lies away from the origin.
Box3 LineBox(const Box3& box) {
    Box3 grown;
    for (int axis = 0; axis < 3; ++axis) {
        const float low = box.low[axis], high = box.high[axis];
        const float margin = 0.01f * (high - low) + 1e-6f * (std::fabs(low) + std::fabs(high));
        grown.low[axis] = low - margin;
        grown.high[axis] = high + margin;
    }
    return grown;
}

float BoxSize(const Box3& box) {
    float size = 0;
    for (int axis = 0; axis < 3; ++axis) size += box.high[axis] - box.low[axis];
    return size;
}

void TriangleTree::Clear() {
    nodes.clear();
    order.clear();
    source = nullptr;
    sourceCount = -1;
}

void TriangleTree::Build(const MeshVertex* records, int32_t recordCount) {
    Clear();
    // Ten records give three triangles and the tenth record is left out; fewer than three records
    // give no tree at all.
    const int32_t count = recordCount / 3;
    if (count <= 0) return;
    std::vector<Box3> lineBoxes(static_cast<size_t>(count));
    std::vector<float> sizes(static_cast<size_t>(count));
    std::vector<uint8_t> thin(static_cast<size_t>(count));
    std::vector<Vec3> middles(static_cast<size_t>(count));
    order.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const MeshVertex* v = records + 3 * k;
        const Vec3 corners[3] = {{v[0].x, v[0].y, v[0].z}, {v[1].x, v[1].y, v[1].z}, {v[2].x, v[2].y, v[2].z}};
        const Box3 box = TriangleBox(corners);
        const auto i = static_cast<size_t>(k);
        lineBoxes[i] = LineBox(box);
        const float size = BoxSize(box);
        // A box that is not finite holds the whole space; so does its size.
        if (!IsFiniteBox(lineBoxes[i]) || !std::isfinite(size)) {
            lineBoxes[i] = {{-INFINITY, -INFINITY, -INFINITY}, {INFINITY, INFINITY, INFINITY}};
            sizes[i] = INFINITY;
        } else {
            sizes[i] = size;
        }
        thin[i] = IsThin(corners) ? 1 : 0;
        // Splits go by the middle of the box; a box without one sorts as 0.
        Vec3& middle = middles[i];
        for (int axis = 0; axis < 3; ++axis) {
            // Each end is halved before adding, so two ends near the float limit do not overflow:
            // 3e38 and 3e38 give 3e38, not infinity.
            const float m = box.low[axis] * 0.5f + box.high[axis] * 0.5f;
            (&middle.x)[axis] = std::isfinite(m) ? m : 0.0f;
        }
        order[i] = k;
    }
    nodes.reserve(static_cast<size_t>(2 * (count / kLeafTriangles) + 1));
    BuildRange(0, count, lineBoxes, sizes, thin, middles);
    // Set only after building, so Covers accepts these records only once the tree is whole.
    source = records;
    sourceCount = recordCount;
}

int32_t TriangleTree::BuildRange(int32_t begin, int32_t end, const std::vector<Box3>& lineBoxes,
                                 const std::vector<float>& sizes, const std::vector<uint8_t>& thin,
                                 const std::vector<Vec3>& middles) {
    const auto index = static_cast<int32_t>(nodes.size());
    // The box starts inverted so that the first triangle's box replaces it. The node starts as a
    // leaf over the whole range.
    Node node{{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}}, 0.0f, begin, end - begin, 0};
    Box3 spread = node.box;  // of the middles, to choose the split
    for (int32_t p = begin; p < end; ++p) {
        const auto k = static_cast<size_t>(order[static_cast<size_t>(p)]);
        for (int axis = 0; axis < 3; ++axis) {
            node.box.low[axis] = std::min(node.box.low[axis], lineBoxes[k].low[axis]);
            node.box.high[axis] = std::max(node.box.high[axis], lineBoxes[k].high[axis]);
            spread.low[axis] = std::min(spread.low[axis], (&middles[k].x)[axis]);
            spread.high[axis] = std::max(spread.high[axis], (&middles[k].x)[axis]);
        }
        node.largestSize = std::max(node.largestSize, sizes[k]);
        node.hasThin |= thin[k];
    }
    nodes.push_back(node);
    if (end - begin <= kLeafTriangles) return index;

    // The split axis is the one where the middles spread widest; equal spreads keep the lower
    // axis.
    int split = 0;
    for (int axis = 1; axis < 3; ++axis)
        if (spread.high[axis] - spread.low[axis] > spread.high[split] - spread.low[split]) split = axis;
    // The left half gets the smaller share: 9 triangles from 0 split at 4, giving four on the left
    // and five on the right.
    const int32_t middle = begin + (end - begin) / 2;
    // Ties go by triangle number, so that a build always gives the same tree.
    std::nth_element(order.begin() + begin, order.begin() + middle, order.begin() + end, [&](int32_t a, int32_t b) {
        const float ma = (&middles[static_cast<size_t>(a)].x)[split];
        const float mb = (&middles[static_cast<size_t>(b)].x)[split];
        return ma < mb || (ma == mb && a < b);
    });
    // The left subtree is built first, so it lands right after its parent at index + 1.
    BuildRange(begin, middle, lineBoxes, sizes, thin, middles);
    const int32_t right = BuildRange(middle, end, lineBoxes, sizes, thin, middles);
    // Written by index, because push_back in the recursion may have moved the vector. A count of 0
    // marks the node as inner.
    nodes[static_cast<size_t>(index)].first = right;
    nodes[static_cast<size_t>(index)].count = 0;
    return index;
}
