/*
 * Maps each render mode to its compiled routines and dispatches draws through them: SetRenderMode
 * looks the mode up in compile-time tables of member-function pointers and stores the line, point
 * and, in the subclass, triangle routine, and each Draw call invokes whatever is stored. The
 * routines start null, so a draw before SetRenderMode does nothing.
 */
#include "raster/rasterizer.h"

#include <algorithm>

namespace swr {

namespace {

using Base = RasterizerTemplateShaderBase;
using Subdiv = RasterizerSubdivAffine;

// Entry m of each table is the routine template instantiated for mode m, so a lookup is a plain
// array index.
constexpr auto kLineRoutines =
    RenderModeTable<Base::LineRoutine>([]<RenderMode M>() { return &Base::RasterizeLine<M>; });
constexpr auto kPointRoutines =
    RenderModeTable<Base::PointRoutine>([]<RenderMode M>() { return &Base::PlotPoint<M>; });
constexpr auto kTriangleRoutines =
    RenderModeTable<Subdiv::TriangleRoutine>([]<RenderMode M>() { return &Subdiv::RasterizeTriangle<M>; });

}  // namespace

void RasterizerTemplateShaderBase::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    clipX0 = std::max(x, 0);
    clipY0 = std::max(y, 0);
    // The sum is taken in 64 bits before the clamp; e.g. x = -5, w = 20 on a 10-pixel-wide target
    // gives x0 = 0, x1 = min(15, 10) = 10, while x = 5, w = -10 gives x1 = 0 below x0, an empty
    // rectangle.
    clipX1 = static_cast<int32_t>(std::max<int64_t>(int64_t{x} + w, 0));
    clipY1 = static_cast<int32_t>(std::max<int64_t>(int64_t{y} + h, 0));
    // The routines write every pixel inside the rectangle, so it must not
    // reach past the buffers.
    clipX1 = std::min(clipX1, std::max(state->targetWidth, 0));
    clipY1 = std::min(clipY1, std::max(state->targetHeight, 0));
}

void RasterizerTemplateShaderBase::DrawLine(const PipelineVertex* p0, const PipelineVertex* p1) {
    if (lineRoutine) (this->*lineRoutine)(p0, p1);
}

void RasterizerTemplateShaderBase::DrawPoint(const PipelineVertex* p0) {
    if (pointRoutine) (this->*pointRoutine)(p0);
}

RasterizerTemplateShaderBase::LineRoutine RasterizerTemplateShaderBase::LineRoutineFor(RenderMode mode) {
    return RenderModeEntry(kLineRoutines, mode);
}

RasterizerTemplateShaderBase::PointRoutine RasterizerTemplateShaderBase::PointRoutineFor(RenderMode mode) {
    return RenderModeEntry(kPointRoutines, mode);
}

void RasterizerTemplateShaderBase::SetRenderMode(RenderMode mode) {
    lineRoutine = LineRoutineFor(mode);
    pointRoutine = PointRoutineFor(mode);
    varyingCount = VaryingCount(mode);
}

void RasterizerSubdivAffine::DrawTriangle(const PipelineVertex* p0, const PipelineVertex* p1,
                                          const PipelineVertex* p2) {
    if (triangleRoutine) (this->*triangleRoutine)(p0, p1, p2);
}

RasterizerSubdivAffine::TriangleRoutine RasterizerSubdivAffine::TriangleRoutineFor(RenderMode mode) {
    return RenderModeEntry(kTriangleRoutines, mode);
}

// Not virtual: called through a RasterizerTemplateShaderBase pointer or reference, it installs no
// triangle routine.
void RasterizerSubdivAffine::SetRenderMode(RenderMode mode) {
    RasterizerTemplateShaderBase::SetRenderMode(mode);
    triangleRoutine = TriangleRoutineFor(mode);
}

}  // namespace swr
