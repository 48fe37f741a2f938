/*
 * Picks one instantiation of each templated drawing routine per render mode from three constant
 * tables and stores it as a member-function pointer, so DrawLine, DrawPoint and DrawTriangle call
 * straight through without testing the mode for each primitive. SetRenderMode must run before
 * drawing: it installs the routines and the varying count, and sets the depth flags in gSoftGl.
 * The subdividing class runs the base's SetRenderMode, then adds its triangle routine. SetClipRect
 * keeps the drawing rectangle inside both the requested area and the render target.
 */
#include "softgl/rasterizer.h"

#include <algorithm>
#include <array>

#include "softgl/soft_gl_state.h"

namespace swr {

namespace {

using Base = RasterizerTemplateShaderBase;
using Subdiv = RasterizerSubdivAffine;
using M = RenderMode;

// Indexed by the mode's value.
constexpr std::array<Base::LineRoutine, kRenderModeCount> kLineRoutines = {
    &Base::RasterizeLine<M::Plain>, &Base::RasterizeLine<M::PlainZ>,
    &Base::RasterizeLine<M::Lit>, &Base::RasterizeLine<M::LitZ>,
    &Base::RasterizeLine<M::Color>, &Base::RasterizeLine<M::ColorZ>,
    &Base::RasterizeLine<M::ColorLit>, &Base::RasterizeLine<M::ColorLitZ>,
    &Base::RasterizeLine<M::Tex>, &Base::RasterizeLine<M::TexZ>,
    &Base::RasterizeLine<M::TexLit>, &Base::RasterizeLine<M::TexLitZ>,
    &Base::RasterizeLine<M::TexColor>, &Base::RasterizeLine<M::TexColorZ>,
    &Base::RasterizeLine<M::TexColorLit>, &Base::RasterizeLine<M::TexColorLitZ>,
};

// Same order as the line table. The lookup uses the mode's value as the index, so an entry out of
// place would install another mode's routine.
constexpr std::array<Base::PointRoutine, kRenderModeCount> kPointRoutines = {
    &Base::PlotPoint<M::Plain>, &Base::PlotPoint<M::PlainZ>,
    &Base::PlotPoint<M::Lit>, &Base::PlotPoint<M::LitZ>,
    &Base::PlotPoint<M::Color>, &Base::PlotPoint<M::ColorZ>,
    &Base::PlotPoint<M::ColorLit>, &Base::PlotPoint<M::ColorLitZ>,
    &Base::PlotPoint<M::Tex>, &Base::PlotPoint<M::TexZ>,
    &Base::PlotPoint<M::TexLit>, &Base::PlotPoint<M::TexLitZ>,
    &Base::PlotPoint<M::TexColor>, &Base::PlotPoint<M::TexColorZ>,
    &Base::PlotPoint<M::TexColorLit>, &Base::PlotPoint<M::TexColorLitZ>,
};

constexpr std::array<Subdiv::TriangleRoutine, kRenderModeCount> kTriangleRoutines = {
    &Subdiv::RasterizeTriangle<M::Plain>, &Subdiv::RasterizeTriangle<M::PlainZ>,
    &Subdiv::RasterizeTriangle<M::Lit>, &Subdiv::RasterizeTriangle<M::LitZ>,
    &Subdiv::RasterizeTriangle<M::Color>, &Subdiv::RasterizeTriangle<M::ColorZ>,
    &Subdiv::RasterizeTriangle<M::ColorLit>, &Subdiv::RasterizeTriangle<M::ColorLitZ>,
    &Subdiv::RasterizeTriangle<M::Tex>, &Subdiv::RasterizeTriangle<M::TexZ>,
    &Subdiv::RasterizeTriangle<M::TexLit>, &Subdiv::RasterizeTriangle<M::TexLitZ>,
    &Subdiv::RasterizeTriangle<M::TexColor>, &Subdiv::RasterizeTriangle<M::TexColorZ>,
    &Subdiv::RasterizeTriangle<M::TexColorLit>, &Subdiv::RasterizeTriangle<M::TexColorLitZ>,
};

// Masks instead of checking the range. When kRenderModeCount is a power of two, every value lands
// inside the tables: with 16 modes, a value of 18 gives index 2.
size_t ModeIndex(RenderMode mode) { return static_cast<size_t>(mode) & (kRenderModeCount - 1); }

}  // namespace

// Clamps the near edges to 0. With x = -10 and w = 50 the span is 0 to 40; with x = 300 and w =
// 100 on a 320-wide target it ends at 320.
void RasterizerTemplateShaderBase::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    clipX0 = std::max(x, 0);
    clipY0 = std::max(y, 0);
    // The far edge is summed in 64 bits, so a huge w or h cannot wrap to a negative edge before
    // the clamp.
    clipX1 = static_cast<int32_t>(std::max<int64_t>(int64_t{x} + w, 0));
    clipY1 = static_cast<int32_t>(std::max<int64_t>(int64_t{y} + h, 0));
    // The routines write every pixel inside the rectangle, so it must not
    // reach past the buffers.
    clipX1 = std::min(clipX1, std::max(gSoftGl.targetWidth, 0));
    clipY1 = std::min(clipY1, std::max(gSoftGl.targetHeight, 0));
}

void RasterizerTemplateShaderBase::DrawLine(const PipelineVertex* p0, const PipelineVertex* p1) {
    // A null routine draws nothing.
    if (lineRoutine) (this->*lineRoutine)(p0, p1);
}

void RasterizerTemplateShaderBase::DrawPoint(const PipelineVertex* p0) {
    if (pointRoutine) (this->*pointRoutine)(p0);
}

RasterizerTemplateShaderBase::LineRoutine RasterizerTemplateShaderBase::LineRoutineFor(RenderMode mode) {
    return kLineRoutines[ModeIndex(mode)];
}

RasterizerTemplateShaderBase::PointRoutine RasterizerTemplateShaderBase::PointRoutineFor(RenderMode mode) {
    return kPointRoutines[ModeIndex(mode)];
}

void RasterizerTemplateShaderBase::SetRenderMode(RenderMode mode) {
    lineRoutine = LineRoutineFor(mode);
    pointRoutine = PointRoutineFor(mode);
    varyingCount = VaryingCount(mode);
    // depthModeInstalled follows the current mode, but depthTouched only gains bits here. It
    // records that a depth mode was installed at some point, until other code clears it.
    gSoftGl.depthModeInstalled = HasDepth(mode) ? 1 : 0;
    gSoftGl.depthTouched |= gSoftGl.depthModeInstalled;
}

void RasterizerSubdivAffine::DrawTriangle(const PipelineVertex* p0, const PipelineVertex* p1,
                                          const PipelineVertex* p2) {
    if (triangleRoutine) (this->*triangleRoutine)(p0, p1, p2);
}

RasterizerSubdivAffine::TriangleRoutine RasterizerSubdivAffine::TriangleRoutineFor(RenderMode mode) {
    return kTriangleRoutines[ModeIndex(mode)];
}

void RasterizerSubdivAffine::SetRenderMode(RenderMode mode) {
    // The base part goes first, so the line, point and depth state match the triangle routine
    // installed next.
    RasterizerTemplateShaderBase::SetRenderMode(mode);
    triangleRoutine = TriangleRoutineFor(mode);
}

}  // namespace swr
