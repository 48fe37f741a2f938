// The path command: a path over a grid of cell costs, four neighbours a step.
#pragma once

#include "runtime/arrays.h"

// costs[x][y] is the cost of cell (x, y); 0 or below (minus infinity too)
// blocks it. The weight blends cost so far (0) and estimate (1); it is
// clamped to 0..1, and NaN counts as 1. Cells are truncated toward zero. On
// success path becomes [n][2] with one (x, y) row per cell from start to goal
// and the result is n. 0 when the goal cannot be reached (path emptied), and 0
// with path untouched for an invalid request: start or goal outside the grid,
// start = goal, fewer than two dimensions, no positive cost, a NaN cost or
// one beyond float range (plus infinity included), or a grid too large.
// Main thread only: the planner and its arrays are kept between calls, and
// a grid of another size replaces them.
double CmdFindPath(NumArray& costs, NumArray& path, double weight, double startX, double startY,
                   double goalX, double goalY);
