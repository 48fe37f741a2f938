// Best-first search over a grid of cell costs with a Manhattan estimate;
// a weight from 0 to 1 blends the cost so far (0, uniform-cost search) with
// the estimate (1, greedy search); 0.5 orders as cost plus estimate.
//
// Use: Configure, Start, Search, read the path from PathHead() back along the
// parent links, Reset. A search allocates nothing: nodes, open list and closed
// table are all sized by Configure.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "pathfind/open_heap.h"
#include "pathfind/planner_containers.h"

struct PathRequest {
    int32_t startX;
    int32_t startY;
    int32_t goalX;
    int32_t goalY;
    uint8_t diagonalCost;   // 1: a diagonal step costs sqrt 2 times the entered cell
    uint8_t allowDiagonal;  // 1: the four diagonal neighbours are searched too
    int32_t poolSize;       // nodes; 0 = width * height
    int32_t openCapacity;   // open-list room; 0 = width * height
    int32_t hashBits;       // closed-table size in bits (cut to 24, made even)
    float weight;           // clamped to 0..1
    int32_t width;
    int32_t height;
    const double* costs;    // width * height values, cell (x, y) at y * width + x;
                            // 0 or below blocks the cell
};

class Planner {
public:
    // The float nearest sqrt 2, plus one unit in the last place.
    static constexpr float kDiagonalFactor = 1.4142137f;
    static constexpr float kBlocked = -1.0f;

    Planner() = default;
    virtual ~Planner();
    Planner(const Planner&) = delete;
    Planner& operator=(const Planner&) = delete;

    // Normalises the costs into the grid (blocked -1, free cells 1 + c / cmax,
    // so in (1, 2]; minus infinity blocks like any cost of 0 or below) and
    // sizes pool, open list and closed table. The weight is clamped to 0..1, a
    // NaN weight taken as 1. False, and the planner unusable, for a start or
    // goal outside the grid, start = goal, a grid whose cell count overflows
    // 32 bits, a NaN cost or one beyond float range (plus infinity included),
    // negative pool or open-list sizes, no positive cost, or storage that
    // cannot be had. The arrays of the last grid are reused when the cell
    // count, pool and open-list sizes are the same.
    bool Configure(const PathRequest& request);
    // Clears the path and the search counters; the A* planner then puts the
    // start node on the open list, after resetting a search that still holds
    // nodes (one node per cell). Does nothing more without a grid.
    virtual void Start();
    // Runs the search to its end and gives 1: PathHead() is the goal node
    // when the goal was reached, null when it cannot be reached or the pool
    // or open list ran out of room.
    virtual int32_t Search() = 0;
    // Gives every node back and empties the open list and closed table.
    virtual void Reset();

    float PathCost() const { return pathHead != nullptr ? pathHead->g : -1.0f; }
    int32_t PathLength() const;
    int32_t ClosedCount() const { return closed.NodeCount(); }
    void ReleaseGrid();

    int32_t State() const { return state; }
    int32_t SearchCount() const { return searchCount; }
    const Node* PathHead() const { return pathHead; }
    const PathRequest& Request() const { return request; }
    // Normalised cost of a cell inside the configured grid.
    float GridAt(int32_t x, int32_t y) const { return grid[CellOf(x, y)]; }
    const NodeFactory& Pool() const { return pool; }
    // The open list as a list sorted by descending f, the node to leave next
    // at the back (of equal f, the one that entered first). Built afresh on
    // every call.
    const FixedDeque<Node*>& OpenList() const;

protected:
    uint32_t CellOf(int32_t x, int32_t y) const {
        return static_cast<uint32_t>(y) * static_cast<uint32_t>(request.width) +
               static_cast<uint32_t>(x);
    }
    bool HasGrid() const { return grid != nullptr; }
    void MarkClosed(Node* node);

    int32_t state = 1;
    NodeFactory pool;
    PathRequest request = {};
    std::unique_ptr<float[]> grid;
    int32_t searchCount = 0;
    OpenHeap open;
    NodeHashTable closed;
    Node* pathHead = nullptr;

    // Each cell's node (a cell has at most one), null for none.
    struct Free {
        void operator()(void* block) const { std::free(block); }
    };
    using CellNodes = std::unique_ptr<Node*[], Free>;
    CellNodes cellNode;

private:
    mutable FixedDeque<Node*> openView;
};

class AStarPlanner final : public Planner {
public:
    void Start() override;
    int32_t Search() override;

private:
    // The search over four or eight neighbours.
    template <bool kDiagonals>
    int32_t SearchWith();
    // Ends a search that ran out of nodes or open-list room: the nodes in
    // hand are put where Reset finds them, then everything is reset.
    int32_t Exhausted(Node* current, Node* orphan);
};
