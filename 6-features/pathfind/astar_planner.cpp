#include "pathfind/astar_planner.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

Planner::~Planner() { ReleaseGrid(); }

bool Planner::Configure(const PathRequest& req) {
    const bool inside = req.startX >= 0 && req.startX < req.width && req.startY >= 0 &&
                        req.startY < req.height && req.goalX >= 0 && req.goalX < req.width &&
                        req.goalY >= 0 && req.goalY < req.height;
    if (!inside || (req.startX == req.goalX && req.startY == req.goalY)) return false;
    const int64_t cells64 = int64_t{req.width} * req.height;
    if (cells64 > INT32_MAX || !std::isfinite(req.weight) || req.poolSize < 0 ||
        req.openCapacity < 0 || req.costs == nullptr) {
        return false;
    }
    const auto cells = static_cast<uint32_t>(cells64);

    ReleaseGrid();
    std::unique_ptr<float[]> newGrid(new (std::nothrow) float[cells]);
    // Zeroed by calloc: pages of a large grid that the search never reaches
    // are never touched.
    CellNodes newCellNode(static_cast<Node**>(std::calloc(cells, sizeof(Node*))));
    OpenOrders newOpenOrder(static_cast<uint32_t*>(std::calloc(cells, sizeof(uint32_t))));
    if (newGrid == nullptr || newCellNode == nullptr || newOpenOrder == nullptr) return false;

    float cmax = 0.0f;
    for (uint32_t i = 0; i < cells; ++i) {
        const double cost = req.costs[i];
        // Beyond float range a cost has no float value; NaN has no order.
        if (!std::isfinite(cost) || cost > FLT_MAX) return false;
        const float value = cost > 0.0 ? static_cast<float>(cost) : 0.0f;
        if (value > 0.0f) {
            newGrid[i] = value;
            if (value > cmax) cmax = value;
        } else {
            newGrid[i] = kBlocked;
        }
    }
    if (cmax == 0.0f) return false;
    for (uint32_t i = 0; i < cells; ++i) {
        if (newGrid[i] != kBlocked) newGrid[i] = 1.0f + newGrid[i] / cmax;
    }

    if (!pool.Init(req.poolSize != 0 ? req.poolSize : static_cast<int32_t>(cells))) return false;
    if (!openList.Allocate(req.openCapacity != 0 ? static_cast<uint32_t>(req.openCapacity) : cells)) {
        return false;
    }
    closed.Resize(req.hashBits);

    grid = std::move(newGrid);
    cellNode = std::move(newCellNode);
    openOrder = std::move(newOpenOrder);
    nextOrder = 0;
    request = req;
    if (request.weight < 0.0f) request.weight = 0.0f;
    if (request.weight > 1.0f) request.weight = 1.0f;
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
        const uint32_t cell = CellOf(node->x, node->y);
        cellNode[cell] = nullptr;
        openOrder[cell] = 0;
    }
    pool.GiveBack(static_cast<int32_t>(openList.Size()));
    openList.Clear();
    closed.ReleaseAll(pool);
    nextOrder = 0;
    state = 1;
    pathHead = nullptr;
}

void Planner::ReleaseGrid() {
    if (!HasGrid()) return;
    // Nodes still in the lists refer to cells of this grid.
    Reset();
    grid.reset();
    cellNode.reset();
    openOrder.reset();
    request = {};
    searchCount = 0;
    pathHead = nullptr;
}

int32_t Planner::PathLength() const {
    int32_t length = 0;
    for (const Node* node = pathHead; node != nullptr; node = node->parent) ++length;
    return length;
}

void Planner::Renumber() {
    // Back (popped first) to front: the queue order, packed from 1.
    const uint32_t size = openList.Size();
    for (uint32_t i = 0; i < size; ++i) {
        const Node* node = openList.At(size - 1 - i);
        openOrder[CellOf(node->x, node->y)] = i + 1;
    }
    nextOrder = size;
}

bool Planner::InsertOpen(Node* node) {
    // Halving search for the first position whose f is not above the new
    // one, written so that the compiler can choose without branching.
    uint32_t lo = 0;
    uint32_t count = openList.Size();
    while (count > 0) {
        const uint32_t half = count / 2;
        const bool behind = node->f < openList.At(lo + half)->f;
        lo = behind ? lo + half + 1 : lo;
        count = behind ? count - half - 1 : half;
    }
    if (!openList.InsertAt(lo, node)) return false;
    if (nextOrder == UINT32_MAX) Renumber();
    openOrder[CellOf(node->x, node->y)] = ++nextOrder;
    return true;
}

uint32_t Planner::OpenPositionOf(const Node* node) const {
    const uint32_t order = openOrder[CellOf(node->x, node->y)];
    const uint32_t size = openList.Size();
    uint32_t lo = 0;
    uint32_t count = size;
    while (count > 0) {
        const uint32_t half = count / 2;
        const Node* other = openList.At(lo + half);
        const bool inFront =
            other->f > node->f ||
            (other->f == node->f && openOrder[CellOf(other->x, other->y)] > order);
        lo = inFront ? lo + half + 1 : lo;
        count = inFront ? count - half - 1 : half;
    }
    if (lo < size && openList.At(lo) == node) return lo;
    // Not reached while the list keeps its order; a scan from the back is the
    // sure way.
    for (uint32_t position = size; position-- > 0;) {
        if (openList.At(position) == node) return position;
    }
    return size;
}

void Planner::MarkClosed(Node* node) {
    openOrder[CellOf(node->x, node->y)] = 0;
    closed.InsertAbsent(node);
}

void AStarPlanner::Start() {
    // A search still holding nodes is finished first: one node per cell.
    if (pool.NextFree() != 0) Reset();
    Planner::Start();
    if (!HasGrid()) return;
    Node* node = pool.Take();
    if (node == nullptr) return;
    *node = Node{nullptr, request.startX, request.startY, 0.0f, 0.0f, nullptr};
    if (!openList.PushBack(node)) {
        pool.GiveBack(1);
        return;
    }
    const uint32_t cell = CellOf(node->x, node->y);
    cellNode[cell] = node;
    openOrder[cell] = ++nextOrder;
}

namespace {

struct Step {
    int32_t dx;
    int32_t dy;
    bool diagonal;
};
// The fixed visiting order; it decides between paths of equal cost.
constexpr Step kSteps[8] = {{-1, -1, true}, {0, -1, false}, {1, -1, true}, {1, 0, false},
                            {-1, 0, false}, {-1, 1, true},  {0, 1, false}, {1, 1, true}};

}  // namespace

int32_t AStarPlanner::Search() {
    ++searchCount;
    const float diagonal = request.diagonalCost != 0 ? kDiagonalFactor : 1.0f;
    const float weight = request.weight;
    for (;;) {
        Node* current = nullptr;
        if (!openList.PopBack(current)) {
            state = 1;
            return 1;
        }
        openOrder[CellOf(current->x, current->y)] = 0;
        if (current->x == request.goalX && current->y == request.goalY) {
            MarkClosed(current);
            pathHead = current;
            state = 1;
            return 1;
        }
        for (const Step& step : kSteps) {
            if (step.diagonal && request.allowDiagonal == 0) continue;
            const int32_t nx = current->x + step.dx;
            const int32_t ny = current->y + step.dy;
            if (nx < 0 || ny < 0 || nx >= request.width || ny >= request.height) continue;
            const uint32_t cell = CellOf(nx, ny);
            const float cost = grid[cell];
            if (cost == kBlocked) continue;
            // A cell's cost is paid on entering it.
            const float newG = step.diagonal ? current->g + diagonal * cost : current->g + cost;
            Node* node = cellNode[cell];
            if (node != nullptr) {
                if (!(newG < node->g)) continue;
                if (IsOpen(cell)) {
                    openList.EraseAt(OpenPositionOf(node));
                    openOrder[cell] = 0;
                } else {
                    NodeHashTable::Cursor cursor(closed);
                    cursor.Find(nx, ny);
                    cursor.Unlink();
                }
            } else {
                node = pool.Take();
                if (node == nullptr) return Exhausted(current, nullptr);
                cellNode[cell] = node;
            }
            const auto estimate =
                static_cast<float>(std::abs(request.goalX - nx) + std::abs(request.goalY - ny));
            node->parent = current;
            node->x = nx;
            node->y = ny;
            node->g = newG;
            node->f = newG + weight * (estimate - newG);
            if (!InsertOpen(node)) return Exhausted(current, node);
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
