/*
 * Checks CmdFindPath against a reference: on random grids each path it returns must cost the same
 * as a plain Dijkstra that moves to four neighbours, where entering a free cell costs 1 + c / cmax
 * and cells with c ≤ 0 are blocked. Small hand-worked grids pin down exact paths, rejected
 * requests must leave the path array untouched, and an unreachable goal must empty it. Weights
 * above 1, infinite or NaN must act as 1, and negative ones as 0. The helpers share one layout:
 * costs[x][y] with size0 as the width, flattened as y * width + x.
 */
#include "pathfind/path_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <utility>
#include <vector>

namespace {

using Cells = std::vector<std::pair<int32_t, int32_t>>;

// costs[x][y] from rows given top to bottom.
void FillCosts(NumArray& costs, int32_t width, int32_t height, const std::vector<double>& rows) {
    // Dimension(width, height) makes x the first index. The rows are read top to bottom, so on a
    // grid 3 wide rows[4] lands at (1,1).
    costs.Dimension(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) *costs.ElementAt(x, y) = rows[static_cast<size_t>(y * width + x)];
}

// Each path row holds one cell as (x, y) in columns 0 and 1. The int cast cuts any fraction toward
// zero.
Cells ReadPath(NumArray& path) {
    Cells cells;
    for (int32_t row = 0; row < path.shape.size0; ++row)
        cells.push_back({static_cast<int32_t>(*path.ElementAt(row, 0)), static_cast<int32_t>(*path.ElementAt(row, 1))});
    return cells;
}

// The cost of entering a cell: 1 + c / cmax for a free cell, none for a blocked one.
std::vector<double> EnteringCosts(NumArray& costs) {
    const int32_t width = costs.shape.size0, height = costs.shape.size1;
    double cmax = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) cmax = std::max(cmax, *costs.ElementAt(x, y));
    // Cells with c ≤ 0 keep -1 and count as blocked, so a grid with no positive cost never divides
    // by a cmax of 0. With cmax 9, c = 9 costs 2 and c = 1 costs 1 + 1/9.
    std::vector<double> entering(static_cast<size_t>(width * height), -1.0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const double c = *costs.ElementAt(x, y);
            if (c > 0) entering[static_cast<size_t>(y * width + x)] = 1.0 + c / cmax;
        }
    return entering;
}

// Plain Dijkstra over the four-neighbour grid: the cheapest cost from start
// to goal, or -1 when the goal cannot be reached.
double Optimum(NumArray& costs, int32_t sx, int32_t sy, int32_t gx, int32_t gy) {
    const int32_t width = costs.shape.size0, height = costs.shape.size1;
    const std::vector<double> entering = EnteringCosts(costs);
    std::vector<double> best(entering.size(), std::numeric_limits<double>::infinity());
    using Item = std::pair<double, int32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    // The start's own cost is never counted, only the cost of each cell entered.
    best[static_cast<size_t>(sy * width + sx)] = 0;
    queue.push({0, sy * width + sx});
    while (!queue.empty()) {
        const auto [d, cell] = queue.top();
        queue.pop();
        // std::priority_queue cannot lower a key, so improved cells are pushed again and the
        // outdated entries are dropped here.
        if (d > best[static_cast<size_t>(cell)]) continue;
        const int32_t x = cell % width, y = cell / width;
        // All steps are positive, so the first time the goal is popped its cost is already the
        // cheapest.
        if (x == gx && y == gy) return d;
        const int32_t around[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (const auto& n : around) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height) continue;
            const int32_t next = n[1] * width + n[0];
            const double step = entering[static_cast<size_t>(next)];
            // Skips blocked neighbours (-1) and any neighbour this route does not make cheaper.
            if (step < 0 || d + step >= best[static_cast<size_t>(next)]) continue;
            best[static_cast<size_t>(next)] = d + step;
            queue.push({d + step, next});
        }
    }
    // The queue ran dry without popping the goal. This includes a goal on a blocked cell, which is
    // never entered.
    return -1;
}

// A path's cost, after checking that it runs from start to goal in straight
// steps over free cells.
double CostAlong(NumArray& costs, const Cells& path, int32_t sx, int32_t sy, int32_t gx, int32_t gy) {
    const std::vector<double> entering = EnteringCosts(costs);
    // front() and back() need a non-empty path; the caller asserts at least two cells before
    // calling.
    EXPECT_EQ(path.front(), std::make_pair(sx, sy));
    EXPECT_EQ(path.back(), std::make_pair(gx, gy));
    double total = 0;
    for (size_t i = 1; i < path.size(); ++i) {
        // Each step must move exactly one cell along x or y, never diagonally.
        EXPECT_EQ(std::abs(path[i].first - path[i - 1].first) + std::abs(path[i].second - path[i - 1].second), 1);
        const double step = entering[static_cast<size_t>(path[i].second * costs.shape.size0 + path[i].first)];
        EXPECT_GT(step, 0) << "blocked cell on the path";
        total += step;
    }
    return total;
}

TEST(CmdFindPath, CostMatchesDijkstraOnRandomGrids) {
    struct Case {
        int32_t width, height;
        int blockedPercent;
        double weight;
    };
    const Case cases[] = {{5, 5, 0, 0.5},   {12, 9, 20, 0.5}, {30, 30, 30, 0.5}, {40, 25, 35, 0.25},
                          {25, 40, 25, 0.0}, {1, 50, 0, 0.5},  {50, 1, 0, 0.4},   {33, 17, 40, 0.5},
                          {120, 90, 30, 0.5}};
    std::mt19937 random(2026);
    int reached = 0, unreachable = 0;
    for (const Case& c : cases) {
        for (int round = 0; round < 8; ++round) {
            NumArray costs;
            costs.Dimension(c.width, c.height);
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < c.width; ++x)
                    *costs.ElementAt(x, y) = static_cast<int>(random() % 100) < c.blockedPercent
                                                 ? -static_cast<double>(random() % 3)
                                                 : 0.5 + static_cast<double>(random() % 1000) / 100.0;
            const int32_t sx = static_cast<int32_t>(random() % static_cast<uint32_t>(c.width));
            const int32_t sy = static_cast<int32_t>(random() % static_cast<uint32_t>(c.height));
            const int32_t gx = static_cast<int32_t>(random() % static_cast<uint32_t>(c.width));
            const int32_t gy = static_cast<int32_t>(random() % static_cast<uint32_t>(c.height));
            // Equal start and goal are skipped because CmdFindPath rejects them. A start on a
            // blocked cell is kept, and a blocked goal counts as unreachable.
            if (gx == sx && gy == sy) continue;
            NumArray path;
            // The path starts with a different shape, so the test sees that a result reshapes it
            // to n by 2, or to no dimensions when the goal is unreachable.
            path.Dimension(3);
            const double n = CmdFindPath(costs, path, c.weight, sx, sy, gx, gy);
            const double optimum = Optimum(costs, sx, sy, gx, gy);
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " round " << round);
            if (optimum < 0) {
                ++unreachable;
                EXPECT_EQ(n, 0.0);
                EXPECT_EQ(path.shape.size0, 0);
                EXPECT_EQ(path.shape.dimensionCount, 0);
                continue;
            }
            ++reached;
            // Start and goal differ, so a found path holds at least both of them.
            ASSERT_GE(n, 2.0);
            ASSERT_EQ(path.shape.size0, n);
            ASSERT_EQ(path.shape.size1, 2);
            // Only costs are compared, since ties may give different cells. The relative tolerance
            // absorbs sums of doubles taken in a different order.
            EXPECT_NEAR(CostAlong(costs, ReadPath(path), sx, sy, gx, gy), optimum, optimum * 1e-5);
        }
    }
    // The table exercises both outcomes.
    EXPECT_GT(reached, 30);
    EXPECT_GT(unreachable, 3);
}

TEST(CmdFindPath, SmallGrids) {
    struct Case {
        const char* what;
        int32_t width, height;
        std::vector<double> rows;
        // Coordinates are doubles so that fractions are exercised: in "cells cut toward zero",
        // (0.9, 0.2) becomes (0,0) and (2.99, 1.5) becomes (2,1).
        double weight, sx, sy, gx, gy;
        Cells path;
    };
    const std::vector<double> open3(9, 1.0);
    // On the open 3x3 every four-step route ties, and the expected path goes along row 0 first and
    // then down column 2. "blocked start is left" shows that a start cell with cost 0 still begins
    // the path.
    const Case cases[] = {
        {"3x3", 3, 3, open3, 0.5, 0, 0, 2, 2, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
        {"3x3 around the blocked centre", 3, 3, {1, 1, 1, 1, 0, 1, 1, 1, 1}, 0.5, 0, 0, 2, 2,
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
        {"cells cut toward zero", 3, 3, open3, 0.5, 0.9, 0.2, 2.99, 1.5, {{0, 0}, {1, 0}, {2, 0}, {2, 1}}},
        {"blocked start is left", 3, 1, {0, 1, 1}, 0.5, 0, 0, 2, 0, {{0, 0}, {1, 0}, {2, 0}}},
        // Entering (1,0) costs 2, entering (0,1) 1 + 1/9.
        {"cheaper of two equal-length ways", 2, 2, {1, 9, 1, 1}, 0.5, 0, 0, 1, 1,
         {{0, 0}, {0, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        NumArray costs, path;
        FillCosts(costs, c.width, c.height, c.rows);
        // The return value is the number of cells in the path, which is also the number of rows
        // written.
        EXPECT_EQ(CmdFindPath(costs, path, c.weight, c.sx, c.sy, c.gx, c.gy), static_cast<double>(c.path.size()))
            << c.what;
        EXPECT_EQ(ReadPath(path), c.path) << c.what;
    }
}

TEST(CmdFindPath, InvalidRequestsLeaveThePathAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<double> cells;  // 3x3 unless oneDimension
        bool oneDimension;
        double weight, sx, sy, gx, gy;
    };
    const std::vector<double> open3(9, 1.0);
    // In "start = goal", the goal x of 1.7 is cut to 1 and so equals the start. "no positive cost"
    // leaves cmax without a positive value.
    const Case cases[] = {
        {"start = goal", open3, false, 0.5, 1, 1, 1.7, 1},
        {"start outside", open3, false, 0.5, -1, 0, 2, 2},
        {"goal outside", open3, false, 0.5, 0, 0, 3, 0},
        {"one dimension", open3, true, 0.5, 0, 0, 2, 0},
        {"no positive cost", std::vector<double>(9, 0.0), false, 0.5, 0, 0, 2, 2},
        {"NaN cost", {1, 1, 1, 1, nan, 1, 1, 1, 1}, false, 0.5, 0, 0, 2, 2},
        {"infinite cost", {1, 1, 1, 1, inf, 1, 1, 1, 1}, false, 0.5, 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        NumArray costs, path;
        if (c.oneDimension) {
            costs.DimensionFromList(static_cast<int32_t>(c.cells.size()), c.cells.data());
        } else {
            FillCosts(costs, 3, 3, c.cells);
        }
        // A 4 by 2 path with a marker at (3,1) shows that a rejected request neither reshapes it
        // nor overwrites its contents.
        path.Dimension(4, 2);
        *path.ElementAt(3, 1) = 42;
        const double n = CmdFindPath(costs, path, c.weight, c.sx, c.sy, c.gx, c.gy);
        EXPECT_EQ(n, 0.0) << c.what;
        EXPECT_EQ(path.shape.size0, 4) << c.what;
        EXPECT_EQ(*path.ElementAt(3, 1), 42) << c.what;
    }
}

TEST(CmdFindPath, EnclosedGoalEmptiesThePath) {
    NumArray costs, path;
    // Zeros at (2,1), (3,1), (1,2) and (1,3) wall off the lower-right block of four cells, which
    // holds the goal (3,3).
    FillCosts(costs, 4, 4, {1, 1, 1, 1,  //
                            1, 1, 0, 0,  //
                            1, 0, 1, 1,  //
                            1, 0, 1, 1});
    path.Dimension(4, 2);
    EXPECT_EQ(CmdFindPath(costs, path, 0.5, 0, 0, 3, 3), 0.0);
    // Unlike a rejected request, a valid request with no route drops the path's dimensions
    // altogether.
    EXPECT_EQ(path.shape.size0, 0);
    EXPECT_EQ(path.shape.dimensionCount, 0);
}

TEST(CmdFindPath, WeightIsClamped) {
    // Greedy and uniform-cost search take different ways over this grid.
    std::mt19937 random(7);
    NumArray costs;
    costs.Dimension(20, 20);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) *costs.ElementAt(x, y) = random() % 4 == 0 ? 0 : 1 + random() % 9;
    const auto pathFor = [&](double weight) {
        NumArray path;
        CmdFindPath(costs, path, weight, 0, 0, 19, 19);
        return ReadPath(path);
    };
    // If weights 1 and 0 gave the same path, the clamping checks below would prove nothing.
    ASSERT_NE(pathFor(1.0), pathFor(0.0));
    const double inf = std::numeric_limits<double>::infinity();
    for (double greedy : {7.0, inf, std::numeric_limits<double>::quiet_NaN()}) EXPECT_EQ(pathFor(greedy), pathFor(1.0));
    for (double uniform : {-2.0, -inf}) EXPECT_EQ(pathFor(uniform), pathFor(0.0));
}

TEST(CmdFindPath, MinusInfinityBlocksLikeZero) {
    const double inf = std::numeric_limits<double>::infinity();
    NumArray costs, path;
    FillCosts(costs, 3, 3, {1, 1, 1,  //
                            -inf, -inf, 1,  //
                            1, 1, 1});
    // With (0,1) and (1,1) at -inf, as blocked as zero, the only way goes round through (2,1),
    // which takes seven cells.
    EXPECT_EQ(CmdFindPath(costs, path, 0.5, 0, 0, 0, 2), 7.0);
    EXPECT_EQ(ReadPath(path), (Cells{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}}));
}

}  // namespace
