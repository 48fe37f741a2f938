#include "pathfind/path_command.h"

#include "pathfind/astar_planner.h"
#include "runtime/int_math.h"

namespace {

// One planner for every call: its arrays are kept from one search to the
// next of a grid of the same size instead of being made and cleared again.
AStarPlanner& KeptPlanner() {
    static AStarPlanner planner;
    return planner;
}

}  // namespace

double CmdFindPath(NumArray& costs, NumArray& path, double weight, double startX, double startY,
                   double goalX, double goalY) {
    AStarPlanner& planner = KeptPlanner();
    PathRequest request = {};
    request.startX = intmath::ToInt32(startX);
    request.startY = intmath::ToInt32(startY);
    request.goalX = intmath::ToInt32(goalX);
    request.goalY = intmath::ToInt32(goalY);
    request.diagonalCost = 1;
    request.allowDiagonal = 0;
    request.poolSize = 0;
    request.openCapacity = 0;
    request.hashBits = 8;
    request.width = costs.shape.size0;
    request.height = costs.shape.size1;
    request.costs = costs.data;
    request.weight = !(weight < 1.0) ? 1.0f : weight < 0.0 ? 0.0f : static_cast<float>(weight);  // NaN: 1
    if (!planner.Configure(request)) return 0.0;

    planner.Start();
    planner.Search();
    const int32_t length = planner.PathLength();
    if (length == 0) {
        path.Dimension(0.0, 0.0, 0.0, 0.0);
        return 0.0;
    }
    path.Dimension(length, 2.0);
    // The chain runs from the goal back to the start; column 1 follows
    // column 0 in the array's storage.
    double* const xs = path.ElementAt(0, 0);
    double* const ys = path.ElementAt(0, 1);
    int32_t row = length;
    for (const Node* node = planner.PathHead(); node != nullptr; node = node->parent) {
        --row;
        xs[row] = node->x;
        ys[row] = node->y;
    }
    planner.Reset();
    return path.shape.size0;
}
