// The records a triangle routine keeps while it walks its rows, and the span
// filler that draws one row of the perspective path from them.
#pragma once

#include <cstdint>

#include "raster/pixel_rules.h"
#include "raster/render_mode.h"

namespace swr {

// Room for 1/w, z and six varyings, with two to spare.
inline constexpr int kMaxTriangleSlots = 10;

// Per-triangle change of every value slot per pixel to the right (dx) and per
// row down (dy).
struct SpanGradients {
    int32_t dx[kMaxTriangleSlots];
    int32_t dy[kMaxTriangleSlots];
};

// One triangle edge, stepped row by row from its upper to its lower vertex.
// The value slots hold, in this order and only where the mode has them: 1/w
// (perspective path, modes with varyings), z (depth modes), the varyings
// (divided by w on the perspective path). They are the values at (x, row).
struct TriangleEdge {
    int32_t x;               // first column at or right of the edge on this row
    int32_t xStep;           // floor of the edge's x change per row
    int32_t errorIncrement;  // remainder that goes with xStep
    int32_t errorModulus;    // 16 * dy
    int32_t error;           // 0 <= error < errorModulus
    int32_t row;
    int32_t rowsLeft;
    int32_t values[kMaxTriangleSlots];
    int32_t steps[kMaxTriangleSlots];  // per row, including the x step
    const SpanGradients* gradients;
};

// Draws row left.row from column max(left.x, clipX0) up to min(right.x,
// clipX1) exclusive, the varyings exact at the ends of 16-pixel runs and
// linear inside them. The caller has tested the row; the target is the one
// the triangle routine loaded from the raster state.
template <RenderMode M>
void FillSpan(const PixelTarget& target, const TriangleEdge& left, const TriangleEdge& right, int32_t clipX0,
              int32_t clipX1);

}  // namespace swr
