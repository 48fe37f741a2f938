// The rasterizer object: the geometry pipeline hands it projected triangles,
// lines and points, and it calls the current render mode's routine of the
// scan converter. It holds the coverage state every routine reads (clip
// rectangle, row skip) and the mode's varying count, and reads the buffers
// and texture from the RasterState it was given. The soft GL front end keeps
// one instance and installs the mode's routines before each draw.
#pragma once

#include <cstdint>

#include "raster/pipeline_vertex.h"
#include "raster/raster_state.h"
#include "raster/render_mode.h"

namespace swr {

class IRasterizer {
public:
    virtual ~IRasterizer() = default;
    virtual int32_t GetVaryingCount() = 0;
    virtual void SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) = 0;
    virtual void DrawTriangle(const PipelineVertex* p0, const PipelineVertex* p1, const PipelineVertex* p2) = 0;
    virtual void DrawLine(const PipelineVertex* p0, const PipelineVertex* p1) = 0;
    virtual void DrawPoint(const PipelineVertex* p0) = 0;
};

class RasterizerTemplateShaderBase : public IRasterizer {
public:
    using LineRoutine = void (RasterizerTemplateShaderBase::*)(const PipelineVertex*, const PipelineVertex*);
    using PointRoutine = void (RasterizerTemplateShaderBase::*)(const PipelineVertex*);

    // The rasterizer draws into and samples what `state` holds at each call;
    // the state must outlive it.
    explicit RasterizerTemplateShaderBase(const RasterState& state) : state(&state) {}

    int32_t GetVaryingCount() override { return varyingCount; }
    // x0 = max(x, 0), y0 = max(y, 0), x1 = max(x + w, 0), y1 = max(y + h, 0),
    // then cut to the target size of the state so that no routine can write
    // outside the buffers.
    void SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    // Call the installed routine; nothing when none is installed.
    void DrawLine(const PipelineVertex* p0, const PipelineVertex* p1) override;
    void DrawPoint(const PipelineVertex* p0) override;
    // Installs the mode's line and point routines and its varying count.
    void SetRenderMode(RenderMode mode);

    // The routines of the scan converter, one instantiation per mode: the
    // line walk and the point plotter with the mode's pixel rule built in.
    // Every routine also bounds its writes by the state's target size, and
    // the textured ones draw nothing while no texture with texels is bound.
    template <RenderMode M>
    void RasterizeLine(const PipelineVertex* p0, const PipelineVertex* p1);
    template <RenderMode M>
    void PlotPoint(const PipelineVertex* p0);
    static LineRoutine LineRoutineFor(RenderMode mode);
    static PointRoutine PointRoutineFor(RenderMode mode);

    const RasterState* state;
    int32_t clipX0 = 0;  // x1, y1 exclusive
    int32_t clipY0 = 0;
    int32_t clipX1 = 0;
    int32_t clipY1 = 0;
    int32_t rowSkipOffset = 0;  // row y is drawn when ((y + offset) & mask) == 0
    int32_t rowSkipMask = 0;
    int32_t varyingCount = 0;
    LineRoutine lineRoutine = nullptr;
    PointRoutine pointRoutine = nullptr;
};

class RasterizerSubdivAffine final : public RasterizerTemplateShaderBase {
public:
    using TriangleRoutine = void (RasterizerSubdivAffine::*)(const PipelineVertex*, const PipelineVertex*,
                                                             const PipelineVertex*);

    using RasterizerTemplateShaderBase::RasterizerTemplateShaderBase;

    void DrawTriangle(const PipelineVertex* p0, const PipelineVertex* p1, const PipelineVertex* p2) override;
    // Installs all three routines of the mode and its varying count.
    void SetRenderMode(RenderMode mode);

    // The triangle walk with the mode's pixel rule built in. A triangle with
    // a vertex beyond +-2048 pixels, or 2048 pixels or more across, is
    // dropped: its 32-bit set-up would overflow.
    template <RenderMode M>
    void RasterizeTriangle(const PipelineVertex* p0, const PipelineVertex* p1, const PipelineVertex* p2);
    static TriangleRoutine TriangleRoutineFor(RenderMode mode);

    TriangleRoutine triangleRoutine = nullptr;
    // Set: triangles whose doubled area reaches the threshold are filled by
    // the perspective span path. The soft GL reset clears it.
    uint8_t subdividedSpans = 1;
    int32_t areaThreshold = 0;
};

}  // namespace swr
