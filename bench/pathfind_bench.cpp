// The path command next to Boost.Graph's A* on the same grids: same cells,
// same entering costs (1 + c / cmax), same Manhattan estimate, start and goal
// at opposite corners. Each side is timed twice: with its set-up (ours: the
// whole command from the cost array; Boost: entering costs, graph and
// search) and searching alone (ours: a planner configured beforehand, start,
// search and the path's cells gathered; Boost: the search on a graph built
// beforehand, its path gathered too). The time column is the command's CPU time; the counters give
// every per-search CPU time in milliseconds and the ratios boost / press.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "cpu_clock.h"
#include "pathfind/astar_planner.h"
#include "pathfind/path_command.h"

#if defined(PRESS_HAVE_BOOST_GRAPH) && __has_include(<boost/graph/astar_search.hpp>)
#define PRESS_BENCH_BOOST 1
#include <boost/graph/astar_search.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/property_map/property_map.hpp>
#endif

namespace {

struct Grid {
    int32_t size = 0;
    std::vector<double> costs;  // cell (x, y) at y * size + x; 0 blocks
    int32_t goal = 0;           // goal (goal, goal); the start is (0, 0)
};

// Costs 1 to 9 everywhere.
Grid OpenGrid(int32_t size) {
    Grid grid{size, std::vector<double>(static_cast<size_t>(size) * static_cast<size_t>(size)), size - 1};
    std::mt19937 random(static_cast<uint32_t>(size));
    for (double& c : grid.costs) c = 1 + random() % 9;
    return grid;
}

// Rooms on even cells joined by a random depth-first maze, then one wall in
// twenty knocked out so that there are loops; costs 1 to 9 on free cells.
Grid MazeGrid(int32_t size) {
    Grid grid{size, std::vector<double>(static_cast<size_t>(size) * static_cast<size_t>(size), 0.0), size - 2};
    std::mt19937 random(static_cast<uint32_t>(size) + 1);
    const int32_t rooms = size / 2;
    auto cell = [&](int32_t x, int32_t y) -> double& { return grid.costs[static_cast<size_t>(y) * size + x]; };
    std::vector<uint8_t> seen(static_cast<size_t>(rooms) * rooms, 0);
    std::vector<std::pair<int32_t, int32_t>> stack = {{0, 0}};
    seen[0] = 1;
    cell(0, 0) = 1;
    const int32_t dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    while (!stack.empty()) {
        const auto [rx, ry] = stack.back();
        int32_t options[4];
        int32_t count = 0;
        for (int32_t d = 0; d < 4; ++d) {
            const int32_t nx = rx + dirs[d][0], ny = ry + dirs[d][1];
            if (nx >= 0 && ny >= 0 && nx < rooms && ny < rooms && !seen[static_cast<size_t>(ny) * rooms + nx])
                options[count++] = d;
        }
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        const int32_t d = options[random() % static_cast<uint32_t>(count)];
        const int32_t nx = rx + dirs[d][0], ny = ry + dirs[d][1];
        seen[static_cast<size_t>(ny) * rooms + nx] = 1;
        cell(2 * rx + dirs[d][0], 2 * ry + dirs[d][1]) = 1;
        cell(2 * nx, 2 * ny) = 1;
        stack.push_back({nx, ny});
    }
    for (int32_t y = 0; y < size - 1; ++y)
        for (int32_t x = 0; x < size - 1; ++x)
            if (cell(x, y) == 0 && (x + y) % 2 == 1 && random() % 20 == 0) cell(x, y) = 1;
    for (double& c : grid.costs)
        if (c != 0) c = 1 + random() % 9;
    return grid;
}

// The command's input: costs[x][y].
void ToNumArray(const Grid& grid, NumArray& costs) {
    costs.Dimension(grid.size, grid.size);
    std::copy(grid.costs.begin(), grid.costs.end(), costs.data);
}

// Entering costs as the planner normalises them.
std::vector<float> EnteringCosts(const Grid& grid) {
    float cmax = 0;
    for (double c : grid.costs) cmax = std::max(cmax, static_cast<float>(c));
    std::vector<float> entering(grid.costs.size());
    for (size_t i = 0; i < entering.size(); ++i)
        entering[i] = grid.costs[i] > 0 ? 1.0f + static_cast<float>(grid.costs[i]) / cmax : -1.0f;
    return entering;
}

#ifdef PRESS_BENCH_BOOST
double PathCost(const std::vector<float>& entering, int32_t size, NumArray& path) {
    double total = 0;
    for (int32_t row = 1; row < path.shape.size0; ++row)
        total += entering[static_cast<size_t>(*path.ElementAt(row, 1) * size + *path.ElementAt(row, 0))];
    return total;
}

struct EdgeCost {
    float weight;
};
using BoostGrid = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, EdgeCost>;
using Vertex = boost::graph_traits<BoostGrid>::vertex_descriptor;

BoostGrid ToBoost(const Grid& grid, const std::vector<float>& entering) {
    std::vector<std::pair<Vertex, Vertex>> edges;
    std::vector<EdgeCost> weights;
    const int32_t n = grid.size;
    const int32_t steps[4][2] = {{0, -1}, {1, 0}, {-1, 0}, {0, 1}};
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            for (const auto& s : steps) {
                const int32_t nx = x + s[0], ny = y + s[1];
                if (nx < 0 || ny < 0 || nx >= n || ny >= n) continue;
                const float cost = entering[static_cast<size_t>(ny) * n + nx];
                if (cost < 0) continue;
                edges.push_back({static_cast<Vertex>(y * n + x), static_cast<Vertex>(ny * n + nx)});
                weights.push_back({cost});
            }
    return BoostGrid(boost::edges_are_sorted, edges.begin(), edges.end(), weights.begin(),
                     static_cast<Vertex>(n) * static_cast<Vertex>(n));
}

struct FoundGoal {};

class StopAtGoal : public boost::default_astar_visitor {
public:
    explicit StopAtGoal(Vertex goal) : goal(goal) {}
    void examine_vertex(Vertex v, const BoostGrid&) const {
        if (v == goal) throw FoundGoal{};
    }

private:
    Vertex goal;
};

class Manhattan : public boost::astar_heuristic<BoostGrid, float> {
public:
    Manhattan(int32_t size, int32_t goal) : size(size), goal(goal) {}
    float operator()(Vertex v) const {
        const auto x = static_cast<int32_t>(v % static_cast<Vertex>(size));
        const auto y = static_cast<int32_t>(v / static_cast<Vertex>(size));
        return static_cast<float>(std::abs(goal - x) + std::abs(goal - y));
    }

private:
    int32_t size, goal;
};

// One search with its own maps, as a caller would run it; the path's cost.
double BoostSearch(const BoostGrid& graph, int32_t size, int32_t goal) {
    const auto vertices = static_cast<size_t>(size) * static_cast<size_t>(size);
    const Vertex target = static_cast<Vertex>(goal) * static_cast<Vertex>(size) + static_cast<Vertex>(goal);
    std::vector<Vertex> predecessor(vertices);
    std::vector<float> distance(vertices);
    auto index = get(boost::vertex_index, graph);
    try {
        boost::astar_search(graph, Vertex{0}, Manhattan(size, goal),
                            boost::weight_map(get(&EdgeCost::weight, graph))
                                .predecessor_map(boost::make_iterator_property_map(predecessor.begin(), index))
                                .distance_map(boost::make_iterator_property_map(distance.begin(), index))
                                .visitor(StopAtGoal(target)));
    } catch (const FoundGoal&) {
        std::vector<Vertex> path;
        for (Vertex v = target; v != 0; v = predecessor[v]) path.push_back(v);
        path.push_back(0);
        benchmark::DoNotOptimize(path.data());
        return distance[target];
    }
    return -1;
}
#endif

// The command's search without its set-up, on a planner configured
// beforehand: start, search, the path's cells gathered (as Boost's side
// gathers its path) and the planner reset; the number of cells.
double SearchConfigured(AStarPlanner& planner) {
    planner.Start();
    planner.Search();
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (const Node* node = planner.PathHead(); node != nullptr; node = node->parent) cells.push_back({node->x, node->y});
    benchmark::DoNotOptimize(cells.data());
    planner.Reset();
    return static_cast<double>(cells.size());
}

// Arguments: grid side, maze (1) or open (0).
void BM_FindPathVsBoost(benchmark::State& state) {
    const auto size = static_cast<int32_t>(state.range(0));
    const Grid grid = state.range(1) != 0 ? MazeGrid(size) : OpenGrid(size);
    NumArray costs;
    ToNumArray(grid, costs);
    const std::vector<float> entering = EnteringCosts(grid);
    AStarPlanner planner;
    PathRequest request = {0, 0, grid.goal, grid.goal, 1, 0, 0, 0, 8, 0.5f, size, size, costs.data};
    if (!planner.Configure(request)) {
        state.SkipWithError("the planner refuses the grid");
        return;
    }
#ifdef PRESS_BENCH_BOOST
    const BoostGrid graph = ToBoost(grid, entering);
#endif
    double pressSeconds = 0, pressSearchSeconds = 0;
    [[maybe_unused]] double boostSeconds = 0, boostSearchSeconds = 0;
    for (auto _ : state) {
        NumArray path;
        double start = CpuSeconds();
        const double cells = CmdFindPath(costs, path, 0.5, 0, 0, grid.goal, grid.goal);
        const double pressTime = CpuSeconds() - start;
        pressSeconds += pressTime;
        state.SetIterationTime(pressTime);
        start = CpuSeconds();
        const double searchCells = SearchConfigured(planner);
        pressSearchSeconds += CpuSeconds() - start;
        if (cells == 0 || searchCells != cells) {
            state.SkipWithError("no path, or the two ways of ours disagree");
            break;
        }
#ifdef PRESS_BENCH_BOOST
        start = CpuSeconds();
        const BoostGrid ownGraph = ToBoost(grid, EnteringCosts(grid));
        const double boostCost = BoostSearch(ownGraph, size, grid.goal);
        boostSeconds += CpuSeconds() - start;
        start = CpuSeconds();
        const double boostSearchCost = BoostSearch(graph, size, grid.goal);
        boostSearchSeconds += CpuSeconds() - start;
        // Both searches must agree on the optimum.
        const double pressCost = PathCost(entering, size, path);
        if (std::abs(boostCost - pressCost) > 1e-4 * pressCost || boostSearchCost != boostCost) {
            state.SkipWithError("the two searches disagree on the path cost");
            break;
        }
#endif
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["press_ms"] = 1e3 * pressSeconds / runs;
    state.counters["press_search_ms"] = 1e3 * pressSearchSeconds / runs;
#ifdef PRESS_BENCH_BOOST
    state.counters["boost_ms"] = 1e3 * boostSeconds / runs;
    state.counters["boost_search_ms"] = 1e3 * boostSearchSeconds / runs;
    state.counters["boost/press"] = boostSeconds / pressSeconds;
    state.counters["search_boost/press"] = boostSearchSeconds / pressSearchSeconds;
#endif
}

}  // namespace

BENCHMARK(BM_FindPathVsBoost)
    ->ArgNames({"side", "maze"})
    ->ArgsProduct({{64, 256, 1024}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
