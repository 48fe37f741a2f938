// A bounding-volume tree over the triangle list of a mesh frame, which the
// collision queries walk instead of every triangle.
//
// A node's box holds the boxes of all its triangles, each grown by the
// margin the ray query allows around a triangle (LineBox). A test that can
// only pass more easily as its box grows may therefore skip a node whose box
// fails it: every triangle inside would have failed it too. The queries give
// the same answers as a walk over all triangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine3d/geometry.h"

struct MeshVertex;

struct Box3 {
    float low[3];
    float high[3];
};

// Axis by axis the least and the greatest coordinate of the corners.
Box3 TriangleBox(const Vec3 corners[3]);
// The box grown on each axis by 1% of its side and a millionth of the
// magnitude of its ends: the room the ray query leaves a triangle for the
// rounding of its hit.
Box3 LineBox(const Box3& box);
// The box's three sides added up, x first.
float BoxSize(const Box3& box);

class TriangleTree {
public:
    struct Node {
        Box3 box;           // holds the line boxes of the node's triangles
        float largestSize;  // the largest BoxSize of a triangle's own box
        int32_t first;      // leaf: first place in the triangle order; inner: the right child
        int32_t count;      // leaf: its triangles; inner: 0, the left child follows the node
        uint8_t hasThin;    // 1 when a triangle is too thin for its face solve to be trusted
    };

    // A tree over the records' triangles (three records each); records that
    // make no whole triangle are left out. Coordinates that are NaN or
    // infinite make their nodes' boxes infinite: such nodes are never skipped.
    void Build(const MeshVertex* records, int32_t recordCount);
    void Clear();
    // True when the tree was built from these records as they stand.
    bool Covers(const MeshVertex* records, int32_t recordCount) const {
        return !nodes.empty() && records == source && recordCount == sourceCount;
    }

    // Walks the tree depth first, entering only the nodes enter accepts, and
    // hands visit the number of every triangle of an entered leaf; stops with
    // true as soon as visit gives true.
    template <typename Enter, typename Visit>
    bool Walk(Enter enter, Visit visit) const;

private:
    // Median splits halve every range, so no path is longer than this.
    static constexpr int kMaxDepth = 64;

    int32_t BuildRange(int32_t begin, int32_t end, const std::vector<Box3>& lineBoxes,
                       const std::vector<float>& sizes, const std::vector<uint8_t>& thin,
                       const std::vector<Vec3>& middles);

    std::vector<Node> nodes;
    std::vector<int32_t> order;  // triangle numbers, leaf by leaf
    const MeshVertex* source = nullptr;
    int32_t sourceCount = -1;
};

template <typename Enter, typename Visit>
bool TriangleTree::Walk(Enter enter, Visit visit) const {
    if (nodes.empty()) return false;
    int32_t stack[kMaxDepth];
    int32_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const int32_t index = stack[--top];
        const Node& node = nodes[static_cast<size_t>(index)];
        if (!enter(node)) continue;
        if (node.count > 0) {
            for (int32_t k = node.first; k < node.first + node.count; ++k)
                if (visit(order[static_cast<size_t>(k)])) return true;
            continue;
        }
        stack[top++] = node.first;
        stack[top++] = index + 1;
    }
    return false;
}
