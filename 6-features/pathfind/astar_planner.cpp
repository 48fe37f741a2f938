#include "pathfind/astar_planner.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

// a when chosen, else b, without a branch.
float Choose(bool chosen, float a, float b) {
    const uint32_t mask = 0u - static_cast<uint32_t>(chosen);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) | (std::bit_cast<uint32_t>(b) & ~mask));
}

}  // namespace

Planner::~Planner() { ReleaseGrid(); }

bool Planner::Configure(const PathRequest& req) {
    const bool inside = req.startX >= 0 && req.startX < req.width && req.startY >= 0 &&
                        req.startY < req.height && req.goalX >= 0 && req.goalX < req.width &&
                        req.goalY >= 0 && req.goalY < req.height;
    if (!inside || (req.startX == req.goalX && req.startY == req.goalY)) return false;
    const int64_t cells64 = int64_t{req.width} * req.height;
    if (cells64 > INT32_MAX || req.poolSize < 0 || req.openCapacity < 0 || req.costs == nullptr) return false;
    const auto cells = static_cast<uint32_t>(cells64);
    const int32_t poolCount = req.poolSize != 0 ? req.poolSize : static_cast<int32_t>(cells);
    const uint32_t openRoom = req.openCapacity != 0 ? static_cast<uint32_t>(req.openCapacity) : cells;

    // The arrays of a grid with as many cells, and a pool and open list of
    // the same sizes, are kept: once Reset has undone what the last search
    // touched, they are as new. Anything else starts afresh.
    const uint64_t keptCells = uint64_t{static_cast<uint32_t>(request.width)} * static_cast<uint32_t>(request.height);
    const bool keep = HasGrid() && keptCells == cells && pool.Size() == poolCount && open.Capacity() == openRoom;
    if (keep) {
        Reset();
    } else {
        ReleaseGrid();
        // Zeroed by calloc: pages of a large grid that the search never
        // reaches are never touched.
        grid.reset(new (std::nothrow) float[cells]);
        cellNode.reset(static_cast<Node**>(std::calloc(cells, sizeof(Node*))));
        if (grid == nullptr || cellNode == nullptr || !pool.Init(poolCount) || !open.Allocate(openRoom, cells)) {
            ReleaseGrid();
            return false;
        }
    }
    // From here a failure leaves no grid: the planner is unusable.
    float* const newGrid = grid.get();

    // Loops without early exits or branches on the costs: free and blocked
    // cells come in no order a branch could learn. Two running maxima, so
    // that each cell waits only for the one two places back.
    float most[2] = {0.0f, 0.0f};
    bool meaningless = false;
    const auto convert = [&](uint32_t i, int lane) {
        const double cost = req.costs[i];
        // Beyond float range a cost has no float value; NaN has no order.
        meaningless |= !(cost <= FLT_MAX);
        // With infinities every double has a float value or lies between two,
        // so the conversion is always defined. Minus infinity is a cost below
        // 0 like any other, and a positive cost that rounds to 0 blocks too.
        const auto value = static_cast<float>(cost);
        newGrid[i] = value;
        most[lane] = std::max(most[lane], value);
    };
    uint32_t i = 0;
    for (; i + 1 < cells; i += 2) {
        convert(i, 0);
        convert(i + 1, 1);
    }
    if (i < cells) convert(i, 0);
    const float cmax = std::max(most[0], most[1]);
    if (meaningless || cmax == 0.0f) {
        ReleaseGrid();
        return false;
    }
    for (i = 0; i < cells; ++i) {
        const float value = newGrid[i];
        newGrid[i] = Choose(value > 0.0f, 1.0f + value / cmax, kBlocked);
    }
    closed.Resize(req.hashBits);

    request = req;
    if (request.weight < 0.0f) request.weight = 0.0f;
    if (!(request.weight <= 1.0f)) request.weight = 1.0f;  // NaN too
    pathHead = nullptr;
    searchCount = 0;
    state = 1;
    return true;
}

void Planner::Start() {
    pathHead = nullptr;
    state = 0;
    searchCount = 0;
}

void Planner::Reset() {
    // Every node in use is in the open list or the closed table; the pool
    // reaches them all in one pass, in the order it handed them out.
    for (int32_t i = 0; i < pool.NextFree(); ++i) {
        const Node* node = pool.InUse(i);
        cellNode[CellOf(node->x, node->y)] = nullptr;
    }
    pool.GiveBack(static_cast<int32_t>(open.Size()));
    open.Clear();
    closed.ReleaseAll(pool);
    state = 1;
    pathHead = nullptr;
}

void Planner::ReleaseGrid() {
    if (!HasGrid()) return;
    // Nodes still in the lists refer to cells of this grid.
    Reset();
    grid.reset();
    cellNode.reset();
    request = {};
    searchCount = 0;
    pathHead = nullptr;
}

int32_t Planner::PathLength() const {
    int32_t length = 0;
    for (const Node* node = pathHead; node != nullptr; node = node->parent) ++length;
    return length;
}

const FixedDeque<Node*>& Planner::OpenList() const {
    if (openView.Capacity() != open.Capacity()) openView.Allocate(open.Capacity());
    openView.Clear();
    // The node to leave first ends at the back.
    open.ForEachInLeavingOrder([this](uint32_t cell) { openView.InsertAt(0, cellNode[cell]); });
    return openView;
}

void Planner::MarkClosed(Node* node) { closed.InsertAbsent(node); }

void AStarPlanner::Start() {
    // A search still holding nodes is finished first: one node per cell.
    if (pool.NextFree() != 0) Reset();
    Planner::Start();
    if (!HasGrid()) return;
    Node* node = pool.Take();
    if (node == nullptr) return;
    *node = Node{nullptr, request.startX, request.startY, 0.0f, 0.0f, nullptr};
    const uint32_t cell = CellOf(node->x, node->y);
    if (!open.Push(cell, node->f)) {
        pool.GiveBack(1);
        return;
    }
    cellNode[cell] = node;
}

namespace {

struct Step {
    int32_t dx;
    int32_t dy;
    bool diagonal;
};
// The fixed visiting order; it decides between paths of equal cost. Without
// diagonals the straight steps keep their order.
constexpr Step kSteps[8] = {{-1, -1, true}, {0, -1, false}, {1, -1, true}, {1, 0, false},
                            {-1, 0, false}, {-1, 1, true},  {0, 1, false}, {1, 1, true}};
constexpr Step kStraightSteps[4] = {{0, -1, false}, {1, 0, false}, {-1, 0, false}, {0, 1, false}};

}  // namespace

int32_t AStarPlanner::Search() {
    ++searchCount;
    return request.allowDiagonal != 0 ? SearchWith<true>() : SearchWith<false>();
}

template <bool kDiagonals>
int32_t AStarPlanner::SearchWith() {
    // The steps fixed at compile time, so that their loop unrolls.
    constexpr const Step* steps = kDiagonals ? kSteps : kStraightSteps;
    constexpr int32_t stepCount = kDiagonals ? 8 : 4;
    const float diagonal = request.diagonalCost != 0 ? kDiagonalFactor : 1.0f;
    const float weight = request.weight;
    // The request and the arrays in locals: the node writes below could
    // otherwise alias them and force reloads.
    const int32_t width = request.width;
    const int32_t height = request.height;
    const int32_t goalX = request.goalX;
    const int32_t goalY = request.goalY;
    const float* const costs = grid.get();
    Node** const nodes = cellNode.get();
    int32_t cellSteps[8];
    for (int32_t i = 0; i < stepCount; ++i) cellSteps[i] = steps[i].dy * width + steps[i].dx;
    for (;;) {
        uint32_t currentCell = 0;
        if (!open.Pop(currentCell)) {
            state = 1;
            return 1;
        }
        Node* const current = nodes[currentCell];
        const int32_t x = current->x;
        const int32_t y = current->y;
        const float g = current->g;
        if (x == goalX && y == goalY) {
            MarkClosed(current);
            pathHead = current;
            state = 1;
            return 1;
        }
        // Unrolled, each step's offsets and kind are constants: without the
        // pragma the compiler keeps the loop and reads them from the table.
#pragma GCC unroll 8
        for (int32_t i = 0; i < stepCount; ++i) {
            const Step& step = steps[i];
            const int32_t nx = x + step.dx;
            const int32_t ny = y + step.dy;
            // Unsigned, a step off the low edge is as far out as one off the
            // high. The current cell is inside: only a coordinate the step
            // changes can leave the grid.
            if ((step.dx != 0 && static_cast<uint32_t>(nx) >= static_cast<uint32_t>(width)) ||
                (step.dy != 0 && static_cast<uint32_t>(ny) >= static_cast<uint32_t>(height))) {
                continue;
            }
            const uint32_t cell = currentCell + static_cast<uint32_t>(cellSteps[i]);
            const float cost = costs[cell];
            if (cost == kBlocked) continue;
            // A cell's cost is paid on entering it.
            const float newG = step.diagonal ? g + diagonal * cost : g + cost;
            Node* node = nodes[cell];
            bool isOpen = false;
            if (node != nullptr) {
                if (!(newG < node->g)) continue;
                isOpen = open.Contains(cell);
                if (!isOpen) {
                    NodeHashTable::Cursor cursor(closed);
                    cursor.Find(nx, ny);
                    cursor.Unlink();
                }
            } else {
                node = pool.Take();
                if (node == nullptr) return Exhausted(current, nullptr);
                nodes[cell] = node;
            }
            const auto estimate = static_cast<float>(std::abs(goalX - nx) + std::abs(goalY - ny));
            const float f = newG + weight * (estimate - newG);
            node->parent = current;
            node->x = nx;
            node->y = ny;
            node->f = f;
            node->g = newG;
            // A node whose way got cheaper enters the open list again, as if
            // it were new.
            if (isOpen) {
                open.Reenter(cell, f);
            } else if (!open.Push(cell, f)) {
                return Exhausted(current, node);
            }
        }
        MarkClosed(current);
    }
}

int32_t AStarPlanner::Exhausted(Node* current, Node* orphan) {
    if (orphan != nullptr) MarkClosed(orphan);
    MarkClosed(current);
    Reset();
    return 1;
}
