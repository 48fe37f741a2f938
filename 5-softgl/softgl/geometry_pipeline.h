// The geometry pipeline: turns indexed GlVertex records into projected
// PipelineVertex records and hands triangles, lines or points to the
// rasterizer. Per vertex the installed processor transforms by the transform
// matrix and fills the render mode's varyings; the batch is clipped against
// the view volume in homogeneous coordinates (clip parameter in 8.24),
// divided by w and mapped to the viewport in 28.4 pixels with y downward,
// then triangles are ordered and culled by their screen winding.
//
// One instance lives in gSoftGl. Each processor call ends with a flush, so
// no batch outlives a Draw call. A record's depth is worked out only when a
// triangle that uses it is drawn, and an interpolated record's varyings
// likewise, and a list's triangle that its clip coordinates prove culled
// (ClipSpaceWinding) is not projected at all; what the rasterizer is handed
// is the same either way.
#pragma once

#include <cstdint>

#include "raster/pipeline_vertex.h"
#include "raster/rasterizer.h"
#include "raster/render_mode.h"
#include "softgl/clip_winding.h"
#include "softgl/gl_vertex.h"
#include "softgl/shading_cache.h"

namespace geometry_steps {
enum class TransformShape;
}

class GeometryPipeline {
public:
    // A vertex's clip coordinates, 16.16.
    using ClipPosition = ::ClipPosition;
    using VertexProcessor = void (GeometryPipeline::*)(int32_t count, const int32_t* vertexNumbers);

    enum Primitive : int32_t { kTriangles = 0, kLines = 1, kPoints = 2 };
    // Cull modes: 1 drops the triangles that run counter-clockwise on the
    // screen (y downward), 2 the clockwise and degenerate ones.
    enum CullMode : int32_t { kCullNone = 0, kCullCounterClockwise = 1, kCullClockwise = 2 };

    // A batch flushes at 96 triangle, 64 line or 32 point indices. Clipping
    // one triangle adds at most 12 records and 18 indices (its polygon grows
    // to at most nine corners), so a full batch of 32 triangles needs at most
    // 96 + 32 x 12 records and 96 + 32 x 18 indices. A cut that would still
    // run out of room (only a degenerate, zero-area polygon can grow further)
    // drops its triangle instead of writing past the arrays.
    static constexpr int32_t kTriangleBatch = 96;
    static constexpr int32_t kLineBatch = 64;
    static constexpr int32_t kPointBatch = 32;
    static constexpr int32_t kMaxRecords = kTriangleBatch + 32 * 12;
    static constexpr int32_t kMaxIndices = kTriangleBatch + 32 * 18;

    explicit GeometryPipeline(swr::IRasterizer* rasterizer);

    // Centre (x + w/2, y + h/2) in 16.16 pixels, half sizes w/2, h/2 in
    // whole pixels.
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
    // Depth range in the projected z format; 0x1FFFFFFF each by default,
    // so z runs from 0 at the near plane to 0x3FFFFFFE at the far plane.
    void SetDepthRange(int32_t nearValue, int32_t farValue);
    // Slot 0 holds the GlVertex records the processors read: base and
    // stride keep their alignment.
    void SetAttribArray(int32_t slot, int32_t stride, const void* base);
    void SetCullMode(int32_t mode) { cullMode = mode; }
    // The processor of the mode's texture, colour and light switches (depth
    // test or not).
    void SetVertexProcessor(RenderMode mode);

    // Run the processor on count vertex numbers of attribute slot 0; nothing
    // without a processor. The numbers must name vertices of that array.
    void DrawTriangles(int32_t count, const int32_t* vertexNumbers);
    // What DrawTriangles(3, triple) does for each whole triple of the
    // indices, in order, skipping a triple that names a vertex outside
    // 0 .. vertexCount - 1: each triangle is its own batch. A display list's
    // draw; the processor's set-up is made once for the whole list.
    // triplesChecked: the caller has made sure that every whole triple names
    // three different vertices below vertexCount (a display list does so
    // once, when it is recorded), which spares each triangle that test.
    void DrawTriangleList(int32_t indexCount, const int32_t* indices, int32_t vertexCount,
                          bool triplesChecked = false);
    // The two tests a triple meets there: a vertex number outside
    // 0 .. limit - 1 (skipped; unsigned compares also turn away negative
    // numbers), and one vertex named twice (drawn the plain way).
    static bool TripleOutOfRange(const int32_t* t, uint32_t limit) {
        return (static_cast<uint32_t>(t[0]) >= limit) | (static_cast<uint32_t>(t[1]) >= limit) |
               (static_cast<uint32_t>(t[2]) >= limit);
    }
    static bool TripleRepeatsVertex(const int32_t* t) { return (t[0] == t[1]) | (t[1] == t[2]) | (t[0] == t[2]); }
    void DrawLines(int32_t count, const int32_t* vertexNumbers);
    void DrawPoints(int32_t count, const int32_t* vertexNumbers);

    // The next free record, or null when the batch holds kMaxRecords. The
    // caller fills it before the flush.
    PipelineVertex* AllocVertex();
    // Appends a record number to the batch; 1 when that filled the batch and
    // it was flushed, else 0.
    int32_t PushIndex(int32_t record);
    void Flush();
    void Begin() {}
    // Appends the record from + t (to - from), t in 8.24, for x, y, z, w and
    // the rasterizer's varyings. Returns its number, or -1 when the batch
    // has no room left.
    int32_t InterpolateVertex(int32_t t, int32_t from, int32_t to);

    // The eight processors, one per combination of texture, colour, light.
    void ProcessVerticesPlain(int32_t count, const int32_t* vertexNumbers);
    void ProcessVerticesLit(int32_t count, const int32_t* vertexNumbers);
    void ProcessVerticesColor(int32_t count, const int32_t* vertexNumbers);
    void ProcessVerticesColorLit(int32_t count, const int32_t* vertexNumbers);
    void ProcessVerticesTex(int32_t count, const int32_t* vertexNumbers);
    void ProcessVerticesTexLit(int32_t count, const int32_t* vertexNumbers);
    void ProcessVerticesTexColor(int32_t count, const int32_t* vertexNumbers);
    void ProcessVerticesTexColorLit(int32_t count, const int32_t* vertexNumbers);

    // Inputs of the processors: projection x model-view (16.16, row-major,
    // set by every display-list draw) and the light direction.
    int32_t transform[16] = {};
    int32_t lightDirection[3] = {};

    struct AttribSlot {
        int32_t stride = 0;  // bytes
        const void* base = nullptr;
    };
    AttribSlot attribs[8];
    VertexProcessor processor = nullptr;
    int32_t primitive = kTriangles;
    PipelineVertex vertices[kMaxRecords];
    int32_t vertexCount = 0;
    int32_t indices[kMaxIndices];  // record numbers; -1 removed
    int32_t indexCount = 0;
    int32_t centreX = 0;  // 16.16 pixels
    int32_t centreY = 0;
    int32_t halfWidth = 0;  // whole pixels
    int32_t halfHeight = 0;
    int32_t depthHalf = 0x1FFFFFFF;
    int32_t depthCentre = 0x1FFFFFFF;
    int32_t cullMode = kCullClockwise;
    swr::IRasterizer* rasterizer;

private:
    using ListProcessor = void (GeometryPipeline::*)(int32_t listCount, const int32_t* list, int32_t listVertices,
                                                     bool triplesChecked);

    // Projected x, y (28.4 pixels) and 1/w.
    struct ScreenPosition {
        int32_t x, y, inverse;
    };

    void RunProcessor(int32_t primitiveKind, int32_t count, const int32_t* vertexNumbers);
    // The rasterizer's varying count, cut to what a record holds.
    int32_t RasterizerVaryingCount() const;
    // Records a, b, c to the rasterizer in the order that runs
    // counter-clockwise, given their screen winding.
    void DrawCounterClockwise(int32_t winding, int32_t a, int32_t b, int32_t c);
    const GlVertex& Attrib(int32_t k) const {
        return *reinterpret_cast<const GlVertex*>(static_cast<const uint8_t*>(attribs[0].base) +
                                                  static_cast<intptr_t>(k) * attribs[0].stride);
    }
    template <bool kTex, bool kColor, bool kLit>
    void ProcessVertices(int32_t count, const int32_t* vertexNumbers);
    // DrawTriangleList's work for one processor; RunTriangleList with the
    // transform's zeros known.
    template <bool kTex, bool kColor, bool kLit>
    void ProcessTriangleList(int32_t listCount, const int32_t* list, int32_t listVertices, bool triplesChecked);
    template <bool kTex, bool kColor, bool kLit, geometry_steps::TransformShape kShape>
    void RunTriangleList(int32_t listCount, const int32_t* list, int32_t listVertices, bool triplesChecked);
    template <bool kTex, bool kColor, bool kLit>
    void WriteVaryings(const GlVertex& in, int32_t* varying) const;
    // Shades a vertex into the next record, with its outcode (the caller
    // sees to room), and returns the record's number.
    template <bool kTex, bool kColor, bool kLit>
    int32_t ShadeVertex(const GlVertex& in);
    int32_t BatchLimit() const;
    // The next record, its marks cleared; the caller sees to room.
    int32_t TakeRecord() {
        projected[vertexCount] = 0;
        varyingsPending[vertexCount] = 0;
        return vertexCount++;
    }
    // The next record, or -1 when the batch is full.
    int32_t NewRecord();
    void EndBatch();

    int32_t KnownBatchOutcodes();
    int32_t Interpolate(int32_t t, int32_t from, int32_t to);
    void FillVaryings(int32_t record);
    bool ClipPolygon(int32_t plane, const int32_t* in, int32_t inCount, int32_t* out, int32_t& outCount);
    int32_t ClipTriangle(int32_t a, int32_t b, int32_t c, int32_t planes, const int32_t*& polygon);
    void ClipTriangles();
    template <bool kTex, bool kColor, bool kLit>
    // position: the triangle's three corners, with room after them for
    // geometry_steps::kMaxClipCorners in all.
    void ClipInLocals(const GlVertex* const* in, ClipPosition* position, int32_t varyingCount);
    void ClipLines();
    void RejectOutsidePoints();
    ScreenPosition Project(int32_t x, int32_t y, int32_t w) const;
    int32_t ProjectDepth(int32_t z, int32_t inverse) const;
    bool Culled(int32_t winding) const;
    // The sign of the proven windings the cull mode drops (ClipSpaceWinding's
    // 1 or -1); 0 when it drops none, so no proof is worth making.
    int32_t CulledSign() const;
    void ProjectXY(int32_t record);
    void ProjectBatchXY();
    void ProjectZ(int32_t record);
    void CullAndRasterize(int32_t a, int32_t b, int32_t c);
    void FlushTriangles();
    void FlushLines();
    void FlushPoints();

    ListProcessor listProcessor = nullptr;      // the list form of the processor
    VertexProcessor listProcessorOf = nullptr;  // ... SetVertexProcessor installed with it

    // Beside the records: outcodes (bit p outside plane p), what is
    // projected (cleared when the record is made) and 1/w once x and y are.
    static constexpr uint8_t kProjectedXY = 1;
    static constexpr uint8_t kProjectedZ = 2;
    uint8_t outcodes[kMaxRecords];
    uint8_t projected[kMaxRecords];
    int32_t inverseW[kMaxRecords];
    // The OR of the batch's outcodes; kOutcodesUnknown once a record is
    // filled from outside, until the flush works them out.
    static constexpr int32_t kOutcodesUnknown = 1 << 6;
    int32_t batchOutcodes = 0;
    bool batchClipped = false;  // the clipper has run: indices may skip records
    int32_t clipPolygons[2][16];  // ClipTriangle's polygon before and after each plane
    // An interpolated record's varyings are made when it is drawn: from
    // these ends and t, for the rasterizer's varying count at clipping time.
    struct PendingLerp {
        int32_t t, from, to;
    };
    PendingLerp pendingLerps[kMaxRecords];
    uint8_t varyingsPending[kMaxRecords];
    int32_t lerpVaryingCount = 0;
    ClipSpaceWinding clipWinding;  // set for each list draw from the viewport
    ShadingCache shadingCache;
};
