#include "pathfind/astar_planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Cells = std::vector<std::pair<int32_t, int32_t>>;

PathRequest Request(const std::vector<double>& costs, int32_t width, int32_t height,
                    int32_t goalX, int32_t goalY, float weight = 0.5f) {
    PathRequest r = {};
    r.goalX = goalX;
    r.goalY = goalY;
    r.diagonalCost = 1;
    r.hashBits = 8;
    r.weight = weight;
    r.width = width;
    r.height = height;
    r.costs = costs.data();
    return r;
}

Cells PathOf(const Planner& planner) {
    Cells cells;
    for (const Node* n = planner.PathHead(); n != nullptr; n = n->parent) cells.insert(cells.begin(), {n->x, n->y});
    return cells;
}

TEST(AStarPlanner, NormalisesCosts) {
    const std::vector<double> costs = {3, 6, 6, 0, -2};
    AStarPlanner planner;
    ASSERT_TRUE(planner.Configure(Request(costs, 5, 1, 2, 0)));
    const float expected[] = {1.5f, 2.0f, 2.0f, -1.0f, -1.0f};
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(planner.GridAt(x, 0), expected[x]) << x;
}

TEST(AStarPlanner, TwoCellPathAndLifecycle) {
    const std::vector<double> costs = {1, 1};
    AStarPlanner planner;
    EXPECT_EQ(planner.State(), 1);
    ASSERT_TRUE(planner.Configure(Request(costs, 2, 1, 1, 0)));
    EXPECT_EQ(planner.State(), 1);
    planner.Start();
    EXPECT_EQ(planner.State(), 0);
    EXPECT_EQ(planner.Search(), 1);
    EXPECT_EQ(planner.State(), 1);
    EXPECT_EQ(planner.SearchCount(), 1);
    EXPECT_EQ(planner.PathLength(), 2);
    EXPECT_EQ(planner.PathCost(), 2.0f);
    EXPECT_EQ(planner.ClosedCount(), 2);
    planner.Reset();
    EXPECT_EQ(planner.Pool().NextFree(), 0);
    EXPECT_EQ(planner.PathHead(), nullptr);
    EXPECT_EQ(planner.PathCost(), -1.0f);
    EXPECT_EQ(planner.ClosedCount(), 0);
}

TEST(AStarPlanner, InvalidRequestsAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<double> costs;
        int32_t width, height, startX, goalX;
        float weight;
        int32_t poolSize;
    };
    const Case cases[] = {
        {"start = goal", {1, 1}, 2, 1, 1, 1, 0.5f, 0},
        {"start outside", {1, 1}, 2, 1, -1, 1, 0.5f, 0},
        {"goal outside", {1, 1}, 2, 1, 0, 2, 0.5f, 0},
        {"no positive cost", {0, -1}, 2, 1, 0, 1, 0.5f, 0},
        {"NaN cost", {1, nan}, 2, 1, 0, 1, 0.5f, 0},
        {"infinite cost", {inf, 1}, 2, 1, 0, 1, 0.5f, 0},
        {"cost beyond float", {1e300, 1}, 2, 1, 0, 1, 0.5f, 0},
        {"negative pool", {1, 1}, 2, 1, 0, 1, 0.5f, -4},
        // 65536 x 65536 cells do not fit in 32 bits; the costs are never read.
        {"cell count overflows", {1, 1}, 65536, 65536, 0, 1, 0.5f, 0},
    };
    for (const Case& c : cases) {
        AStarPlanner planner;
        PathRequest r = Request(c.costs, c.width, c.height, c.goalX, 0, c.weight);
        r.startX = c.startX;
        r.poolSize = c.poolSize;
        EXPECT_FALSE(planner.Configure(r)) << c.what;
        planner.Start();  // unusable, but harmless
        EXPECT_EQ(planner.Search(), 1) << c.what;
        EXPECT_EQ(planner.PathHead(), nullptr) << c.what;
    }
}

// A weight outside 0..1 is clamped and NaN counts as 1; minus infinity is a
// cost below 0 like any other and blocks its cell.
TEST(AStarPlanner, WeightsAreClampedAndMinusInfinityBlocks) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<double> costs = {1, 1, 1};
    const struct {
        float weight, stored;
    } weights[] = {{nan, 1.0f}, {inf, 1.0f}, {7.0f, 1.0f}, {-inf, 0.0f}, {-2.0f, 0.0f}, {0.25f, 0.25f}};
    for (const auto& w : weights) {
        AStarPlanner planner;
        ASSERT_TRUE(planner.Configure(Request(costs, 3, 1, 2, 0, w.weight))) << w.weight;
        EXPECT_EQ(planner.Request().weight, w.stored) << w.weight;
    }
    const std::vector<double> walled = {1, -std::numeric_limits<double>::infinity(), 1,  //
                                        1, 1, 1};
    AStarPlanner planner;
    ASSERT_TRUE(planner.Configure(Request(walled, 3, 2, 2, 0)));
    EXPECT_EQ(planner.GridAt(1, 0), -1.0f);
    planner.Start();
    planner.Search();
    EXPECT_EQ(PathOf(planner), (Cells{{0, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 0}}));
}

TEST(AStarPlanner, BlockedGoalExpandsTheReachableAreaAndBlockedStartIsNoObstacle) {
    // 4 x 3, the last column cut off by a wall; goal blocked in the middle.
    std::vector<double> costs = {1, 1, 0, 1,  //
                                 1, 1, 0, 1,  //
                                 1, 0, 0, 1};
    AStarPlanner planner;
    ASSERT_TRUE(planner.Configure(Request(costs, 4, 3, 1, 2)));
    planner.Start();
    EXPECT_EQ(planner.Search(), 1);
    EXPECT_EQ(planner.PathHead(), nullptr);
    EXPECT_EQ(planner.ClosedCount(), 5);
    planner.Reset();
    EXPECT_EQ(planner.Pool().NextFree(), 0);

    costs[0] = 0;  // the start's own cost is never paid
    ASSERT_TRUE(planner.Configure(Request(costs, 4, 3, 1, 1)));
    planner.Start();
    planner.Search();
    EXPECT_EQ(PathOf(planner), (Cells{{0, 0}, {1, 0}, {1, 1}}));
}

// Paths between which only the visiting order and the queue order decide.
TEST(AStarPlanner, TiesFollowTheQueueOrder) {
    struct Case {
        const char* what;
        std::vector<double> costs;
        int32_t width, height, goalX, goalY;
        float weight;
        uint8_t allowDiagonal;
        Cells path;
    };
    const Case cases[] = {
        {"2x2: right before down", {1, 1, 1, 1}, 2, 2, 1, 1, 0.5f, 0, {{0, 0}, {1, 0}, {1, 1}}},
        {"3x3: along the top, then down",
         std::vector<double>(9, 1.0), 3, 3, 2, 2, 0.5f, 0,
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
        {"3x3 with the centre blocked", {1, 1, 1, 1, 0, 1, 1, 1, 1}, 3, 3, 2, 2, 0.5f, 0,
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
        {"uniform-cost search keeps the same order", std::vector<double>(9, 1.0), 3, 3, 2, 2, 0.0f, 0,
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
        // Greedy: after (1,0), its neighbours (2,0) and (1,1) have the same
        // estimate; (2,0) was queued first and leads along the top.
        {"greedy takes the first queued of equal estimates", std::vector<double>(9, 1.0), 3, 3, 2, 2,
         1.0f, 0, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
        {"greedy runs into a wall, then around it",
         {1, 1, 0, 1,  //
          1, 1, 0, 1,  //
          1, 1, 1, 1},
         4, 3, 3, 0, 1.0f, 0,
         {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {3, 2}, {3, 1}, {3, 0}}},
        {"diagonal steps", std::vector<double>(9, 1.0), 3, 3, 2, 2, 0.5f, 1, {{0, 0}, {1, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        AStarPlanner planner;
        PathRequest r = Request(c.costs, c.width, c.height, c.goalX, c.goalY, c.weight);
        r.allowDiagonal = c.allowDiagonal;
        ASSERT_TRUE(planner.Configure(r)) << c.what;
        planner.Start();
        planner.Search();
        EXPECT_EQ(PathOf(planner), c.path) << c.what;
    }
}

TEST(AStarPlanner, DiagonalCostAppliesOnlyWithDiagonals) {
    const std::vector<double> costs(9, 1.0);
    for (uint8_t diagonalCost : {0, 1}) {
        AStarPlanner planner;
        PathRequest r = Request(costs, 3, 3, 2, 2);
        r.diagonalCost = diagonalCost;
        ASSERT_TRUE(planner.Configure(r));
        planner.Start();
        planner.Search();
        EXPECT_EQ(planner.PathCost(), 8.0f);
        r.allowDiagonal = 1;
        ASSERT_TRUE(planner.Configure(r));
        planner.Start();
        planner.Search();
        EXPECT_EQ(planner.PathCost(), diagonalCost != 0 ? 2.0f * (1.4142137f * 2.0f) : 4.0f);
    }
}

TEST(AStarPlanner, TooFewNodesOrTooLittleOpenRoomEndWithoutPath) {
    const std::vector<double> costs(64, 1.0);
    struct Case {
        int32_t poolSize, openCapacity;
        bool found;
    };
    const Case cases[] = {{1, 0, false}, {10, 0, false}, {0, 1, false}, {0, 3, false},
                          {64, 64, true}, {200, 100, true}};
    for (const Case& c : cases) {
        AStarPlanner planner;
        PathRequest r = Request(costs, 8, 8, 7, 7);
        r.poolSize = c.poolSize;
        r.openCapacity = c.openCapacity;
        ASSERT_TRUE(planner.Configure(r));
        planner.Start();
        EXPECT_EQ(planner.Search(), 1);
        EXPECT_EQ(planner.PathHead() != nullptr, c.found) << c.poolSize << " " << c.openCapacity;
        planner.Reset();
        EXPECT_EQ(planner.Pool().NextFree(), 0);
        // The planner stays usable.
        planner.Start();
        planner.Search();
        EXPECT_EQ(planner.PathHead() != nullptr, c.found);
    }
}

// The search as the planner's rules state it, with the open list kept as a
// sorted array as the planner kept it before its heap, and the slow parts
// left slow: insertion and lookup by scanning, the closed set a list. Nodes
// are numbered in the order the pool hands them out.
struct RefNode {
    int32_t parent, x, y;
    float f, g;
};

struct ReferenceResult {
    bool exhausted = false;  // the pool or the open list ran out of room
    Cells path;
    int32_t closedCount = 0;
    std::vector<RefNode> nodes;
    std::vector<int32_t> open;  // the open list at the end, front first
};

ReferenceResult ReferenceSearch(const PathRequest& r) {
    const int32_t cells = r.width * r.height;
    const auto poolSize = static_cast<size_t>(r.poolSize != 0 ? r.poolSize : cells);
    const auto openCapacity = static_cast<size_t>(r.openCapacity != 0 ? r.openCapacity : cells);
    const float weight = std::isnan(r.weight) ? 1.0f : std::clamp(r.weight, 0.0f, 1.0f);
    std::vector<float> grid(cells);
    float cmax = 0;
    for (int32_t i = 0; i < cells; ++i) {
        const auto v = static_cast<float>(r.costs[i]);
        grid[i] = v > 0 ? v : -1.0f;
        if (v > cmax) cmax = v;
    }
    for (float& v : grid) v = v == -1.0f ? v : 1.0f + v / cmax;
    ReferenceResult result;
    std::vector<RefNode>& nodes = result.nodes;
    std::vector<int32_t>& open = result.open;  // front first, ascending index = descending f
    if (poolSize == 0 || openCapacity == 0) return result;
    nodes.push_back({-1, r.startX, r.startY, 0, 0});
    open.push_back(0);
    std::vector<int32_t> closed;
    const float d = r.diagonalCost ? 1.4142137f : 1.0f;
    const int steps[8][3] = {{-1, -1, 1}, {0, -1, 0}, {1, -1, 1}, {1, 0, 0},
                             {-1, 0, 0},  {-1, 1, 1}, {0, 1, 0},  {1, 1, 1}};
    auto insert = [&](int32_t id) {
        if (open.size() == openCapacity) return false;
        size_t pos = 0;
        while (pos < open.size() && nodes[id].f < nodes[open[pos]].f) ++pos;
        open.insert(open.begin() + static_cast<std::ptrdiff_t>(pos), id);
        return true;
    };
    auto exhausted = [&] {
        ReferenceResult none;
        none.exhausted = true;
        return none;
    };
    while (!open.empty()) {
        const int32_t cur = open.back();
        open.pop_back();
        if (nodes[cur].x == r.goalX && nodes[cur].y == r.goalY) {
            closed.push_back(cur);
            for (int32_t n = cur; n >= 0; n = nodes[n].parent) result.path.insert(result.path.begin(), {nodes[n].x, nodes[n].y});
            break;
        }
        for (const auto& s : steps) {
            if (s[2] && !r.allowDiagonal) continue;
            const int32_t nx = nodes[cur].x + s[0], ny = nodes[cur].y + s[1];
            if (nx < 0 || ny < 0 || nx >= r.width || ny >= r.height || grid[ny * r.width + nx] == -1.0f) continue;
            const float cost = grid[ny * r.width + nx];
            const float g = s[2] ? nodes[cur].g + d * cost : nodes[cur].g + cost;
            auto update = [&](int32_t id) {
                const auto h = static_cast<float>(std::abs(r.goalX - nx) + std::abs(r.goalY - ny));
                nodes[id] = {cur, nx, ny, g + weight * (h - g), g};
                return insert(id);
            };
            auto sameCell = [&](int32_t id) { return nodes[id].x == nx && nodes[id].y == ny; };
            auto inClosed = std::find_if(closed.begin(), closed.end(), sameCell);
            if (inClosed != closed.end()) {
                const int32_t id = *inClosed;
                if (g < nodes[id].g) {
                    closed.erase(inClosed);
                    if (!update(id)) return exhausted();
                }
                continue;
            }
            auto inOpen = std::find_if(open.rbegin(), open.rend(), sameCell);
            if (inOpen != open.rend()) {
                const int32_t id = *inOpen;
                if (g < nodes[id].g) {
                    open.erase(std::next(inOpen).base());
                    update(id);
                }
                continue;
            }
            if (nodes.size() == poolSize) return exhausted();
            nodes.push_back({});
            if (!update(static_cast<int32_t>(nodes.size() - 1))) return exhausted();
        }
        closed.push_back(cur);
    }
    result.closedCount = static_cast<int32_t>(closed.size());
    return result;
}

// Every node the planner handed out, in the pool's order, must be the
// reference's node of the same number, bit for bit: the order of discovery,
// every parent, g and f follow from the order of expansion.
void ExpectSameSearch(const Planner& planner, const ReferenceResult& expected) {
    if (expected.exhausted) {
        EXPECT_EQ(planner.PathHead(), nullptr);
        EXPECT_EQ(planner.Pool().NextFree(), 0);
        return;
    }
    EXPECT_EQ(PathOf(planner), expected.path);
    EXPECT_EQ(planner.ClosedCount(), expected.closedCount);
    std::map<const Node*, int32_t> number = {{nullptr, -1}};
    for (int32_t i = 0; i < planner.Pool().NextFree(); ++i) number[planner.Pool().InUse(i)] = i;
    ASSERT_EQ(planner.Pool().NextFree(), static_cast<int32_t>(expected.nodes.size()));
    for (int32_t i = 0; i < planner.Pool().NextFree(); ++i) {
        const Node& node = *planner.Pool().InUse(i);
        const RefNode& want = expected.nodes[static_cast<size_t>(i)];
        ASSERT_EQ(std::make_tuple(number[node.parent], node.x, node.y), std::make_tuple(want.parent, want.x, want.y))
            << "node " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(node.g), std::bit_cast<uint32_t>(want.g)) << "node " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(node.f), std::bit_cast<uint32_t>(want.f)) << "node " << i;
    }
    const FixedDeque<Node*>& open = planner.OpenList();
    std::vector<int32_t> openNumbers;
    for (uint32_t p = 0; p < open.Size(); ++p) openNumbers.push_back(number[open.At(p)]);
    EXPECT_EQ(openNumbers, expected.open);
}

// A random request on a width x height grid with few distinct costs (many
// ties of f), every weight class, with and without diagonals; in round r,
// pools (r % 3 == 0) or open lists (r % 3 == 1) that run out of room at
// every possible moment. False when start and goal coincide or every cell
// is blocked.
bool RandomRequest(std::mt19937& random, int round, int32_t width, int32_t height, std::vector<double>& costs,
                   PathRequest& r) {
    const int32_t cells = width * height;
    costs.assign(static_cast<size_t>(cells), 0.0);
    const uint32_t blockedOneIn = 3 + random() % 6;
    for (double& c : costs) c = random() % blockedOneIn == 0 ? 0.0 : static_cast<double>(1 + random() % 3);
    r = Request(costs, width, height, static_cast<int32_t>(random() % static_cast<uint32_t>(width)),
                static_cast<int32_t>(random() % static_cast<uint32_t>(height)));
    r.startX = static_cast<int32_t>(random() % static_cast<uint32_t>(width));
    r.startY = static_cast<int32_t>(random() % static_cast<uint32_t>(height));
    if ((r.startX == r.goalX && r.startY == r.goalY) || std::count(costs.begin(), costs.end(), 0.0) == cells)
        return false;
    r.weight = static_cast<float>(random() % 5) / 4.0f;
    r.allowDiagonal = static_cast<uint8_t>(random() % 2);
    r.diagonalCost = static_cast<uint8_t>(random() % 2);
    if (round % 3 == 0) r.poolSize = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(cells));
    if (round % 3 == 1) r.openCapacity = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(cells / 2 + 1));
    return true;
}

struct Tally {
    int found = 0, exhausted = 0, unreachable = 0;
    void Count(const ReferenceResult& expected) {
        found += !expected.path.empty();
        exhausted += expected.exhausted;
        unreachable += !expected.exhausted && expected.path.empty();
    }
};

// The open list as a heap must not change a single step of any search.
TEST(AStarPlanner, SameSearchAsTheSortedOpenList) {
    std::mt19937 random(22);
    Tally tally;
    for (int round = 0; round < 400; ++round) {
        const int32_t width = 1 + static_cast<int32_t>(random() % 16);
        const int32_t height = 2 + static_cast<int32_t>(random() % 15);
        std::vector<double> costs;
        PathRequest r;
        if (!RandomRequest(random, round, width, height, costs, r)) continue;
        AStarPlanner planner;
        ASSERT_TRUE(planner.Configure(r));
        planner.Start();
        planner.Search();
        const ReferenceResult expected = ReferenceSearch(r);
        SCOPED_TRACE(testing::Message() << "round " << round);
        ExpectSameSearch(planner, expected);
        tally.Count(expected);
    }
    EXPECT_GT(tally.found, 100);
    EXPECT_GT(tally.exhausted, 30);
    EXPECT_GT(tally.unreachable, 10);
}

// One planner configured again and again, as the path command keeps it:
// grids of the same cell count in other shapes (3 x 8, 8 x 3, 4 x 6) and of
// other sizes in turn, refused requests in between, and a second search
// after one configuration, each the same search as the reference.
TEST(AStarPlanner, KeptPlannerSearchesGridsInTurnAsAFreshOne) {
    std::mt19937 random(43);
    const std::pair<int32_t, int32_t> shapes[] = {{3, 8}, {8, 3}, {4, 6}, {16, 16}, {1, 24}, {24, 1}, {5, 9}};
    AStarPlanner planner;
    Tally tally;
    for (int round = 0; round < 600; ++round) {
        const auto [width, height] = shapes[random() % std::size(shapes)];
        std::vector<double> costs;
        PathRequest r;
        if (!RandomRequest(random, round, width, height, costs, r)) continue;
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << width << " x " << height);
        if (round % 7 == 0) {
            // Refused: a NaN cost leaves no grid to search until the next
            // request succeeds.
            std::vector<double> broken = costs;
            broken[0] = std::numeric_limits<double>::quiet_NaN();
            PathRequest bad = r;
            bad.costs = broken.data();
            ASSERT_FALSE(planner.Configure(bad));
        }
        ASSERT_TRUE(planner.Configure(r));
        const ReferenceResult expected = ReferenceSearch(r);
        for (int search = 0; search < (round % 5 == 0 ? 2 : 1); ++search) {
            planner.Start();
            planner.Search();
            ExpectSameSearch(planner, expected);
        }
        tally.Count(expected);
    }
    EXPECT_GT(tally.found, 100);
    EXPECT_GT(tally.exhausted, 30);
    EXPECT_GT(tally.unreachable, 10);
}

// Grids large enough for long open lists over many bands of f: costs 1 to
// 9 or 1 to 3, a few cells blocked, start and goal at opposite corners or
// anywhere, every weight class, with and without diagonals, and an open
// list too short for the whole front.
TEST(AStarPlanner, SameSearchAsTheSortedOpenListOnLargeGrids) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const int32_t width = 24 + static_cast<int32_t>(random() % 17);
        const int32_t height = 24 + static_cast<int32_t>(random() % 17);
        const uint32_t costRange = round % 2 == 0 ? 9 : 3;
        std::vector<double> costs(static_cast<size_t>(width * height));
        for (double& c : costs) c = random() % 12 == 0 ? 0.0 : static_cast<double>(1 + random() % costRange);
        costs[0] = costs.back() = 1;
        PathRequest r = Request(costs, width, height, width - 1, height - 1, static_cast<float>(round % 5) / 4.0f);
        if (round % 4 == 3) {
            r.startX = static_cast<int32_t>(random() % static_cast<uint32_t>(width));
            r.startY = static_cast<int32_t>(random() % static_cast<uint32_t>(height));
            r.goalX = static_cast<int32_t>(random() % static_cast<uint32_t>(width));
            r.goalY = static_cast<int32_t>(random() % static_cast<uint32_t>(height));
            if (r.startX == r.goalX && r.startY == r.goalY) continue;
        }
        r.allowDiagonal = static_cast<uint8_t>(round / 5 % 2);
        if (round % 10 == 9) r.openCapacity = 20;
        SCOPED_TRACE(testing::Message() << "round " << round);
        AStarPlanner planner;
        ASSERT_TRUE(planner.Configure(r));
        planner.Start();
        planner.Search();
        ExpectSameSearch(planner, ReferenceSearch(r));
    }
}

}  // namespace
