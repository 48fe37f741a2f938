// The geometry pipeline's settings, its draw calls and its batch: records
// and indices collected until the batch is full or the draw ends, then
// clipped, projected, culled and handed to the rasterizer.
#include "softgl/geometry_pipeline.h"

#include <algorithm>

#include "softgl/geometry_steps.h"

using namespace geometry_steps;

GeometryPipeline::GeometryPipeline(swr::IRasterizer* rasterizer) : rasterizer(rasterizer) {}

void GeometryPipeline::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Integer halves: w = 641 gives halfWidth 320, and the centre is x + 320 converted to fixed
    // point.
    halfWidth = w / 2;
    halfHeight = h / 2;
    centreX = IntToFixed(WrapAdd(x, halfWidth));
    centreY = IntToFixed(WrapAdd(y, halfHeight));
}

void GeometryPipeline::SetDepthRange(int32_t nearValue, int32_t farValue) {
    // Sum and difference are formed in 64 bits so extreme ranges cannot overflow; near 0, far
    // 65536 gives centre 32768 and half 32768.
    depthCentre = static_cast<int32_t>((static_cast<int64_t>(nearValue) + farValue) / 2);
    depthHalf = static_cast<int32_t>((static_cast<int64_t>(farValue) - nearValue) / 2);
}

void GeometryPipeline::SetAttribArray(int32_t slot, int32_t stride, const void* base) {
    // Only slots 0 through 7 exist; other slots are ignored.
    if (slot < 0 || slot >= 8) return;
    attribs[slot].stride = stride;
    attribs[slot].base = base;
}

void GeometryPipeline::DrawTriangles(int32_t count, const int32_t* vertexNumbers) {
    RunProcessor(kTriangles, count, vertexNumbers);
}
void GeometryPipeline::DrawLines(int32_t count, const int32_t* vertexNumbers) {
    RunProcessor(kLines, count, vertexNumbers);
}
void GeometryPipeline::DrawPoints(int32_t count, const int32_t* vertexNumbers) {
    RunProcessor(kPoints, count, vertexNumbers);
}

void GeometryPipeline::RunProcessor(int32_t primitiveKind, int32_t count, const int32_t* vertexNumbers) {
    // Set before the processor runs, because BatchLimit and Flush route on it.
    primitive = primitiveKind;
    if (processor) (this->*processor)(count, vertexNumbers);
}

void GeometryPipeline::DrawTriangleList(int32_t indexCount, const int32_t* list, int32_t vertexCount,
                                        bool triplesChecked) {
    if (processor == nullptr) return;
    // The processor matching the list processor gets the whole index list at once, with the
    // checked flag.
    if (processor == listProcessorOf) {
        primitive = kTriangles;
        (this->*listProcessor)(indexCount, list, vertexCount, triplesChecked);
        return;
    }
    // A processor installed by hand: triangle by triangle through it.
    const uint32_t limit = static_cast<uint32_t>(vertexCount);
    // One or two leftover indices after the last whole triple are ignored.
    for (int32_t pos = 0; pos + 3 <= indexCount; pos += 3) {
        const int32_t* triangle = &list[pos];
        if (static_cast<uint32_t>(triangle[0]) < limit && static_cast<uint32_t>(triangle[1]) < limit &&
            static_cast<uint32_t>(triangle[2]) < limit) {
            DrawTriangles(3, triangle);
        }
    }
}

int32_t GeometryPipeline::BatchLimit() const {
    return primitive == kTriangles ? kTriangleBatch : primitive == kLines ? kLineBatch : kPointBatch;
}

// Returns -1 when the batch already holds kMaxRecords records.
int32_t GeometryPipeline::NewRecord() { return vertexCount < kMaxRecords ? TakeRecord() : -1; }

PipelineVertex* GeometryPipeline::AllocVertex() {
    const int32_t record = NewRecord();
    if (record < 0) return nullptr;
    // Marks the batch as needing the outcode test before it is flushed.
    batchOutcodes |= kOutcodesUnknown;  // filled after this
    return &vertices[record];
}

int32_t GeometryPipeline::PushIndex(int32_t record) {
    indices[indexCount++] = record;
    // Returns 1 after a flush; the flushed primitive's EndBatch sets vertexCount to 0, so later
    // records reuse the same numbers.
    if (indexCount < BatchLimit()) return 0;
    Flush();
    return 1;
}

void GeometryPipeline::Flush() {
    switch (primitive) {
        case kTriangles: FlushTriangles(); break;
        case kLines: FlushLines(); break;
        case kPoints: FlushPoints(); break;
        default: break;
    }
}

void GeometryPipeline::EndBatch() {
    vertexCount = 0;
    indexCount = 0;
    batchOutcodes = 0;
    batchClipped = false;
}

// A record's x and y projected in place; the depth waits until a triangle
// that uses the record is drawn.
inline void GeometryPipeline::ProjectXY(int32_t record) {
    // Assigning rather than OR-ing also clears a depth bit left from an earlier use of this
    // record.
    projected[record] = kProjectedXY;
    PipelineVertex& v = vertices[record];
    const ScreenPosition p = Project(v.x, v.y, v.w);
    v.x = p.x;
    v.y = p.y;
    inverseW[record] = p.inverse;
}

// x and y of every record an index refers to, each once. Unclipped, that is
// every record of the batch.
void GeometryPipeline::ProjectBatchXY() {
    if (!batchClipped) {
        for (int32_t record = 0; record < vertexCount; ++record) ProjectXY(record);
        return;
    }
    for (int32_t pos = 0; pos < indexCount; ++pos) {
        const int32_t record = indices[pos];
        // A negative index marks a primitive the clipper dropped; the projected test keeps a
        // shared record from being divided by w twice.
        if (record >= 0 && projected[record] == 0) ProjectXY(record);
    }
}

void GeometryPipeline::ProjectZ(int32_t record) {
    // A record shared by several drawn triangles gets its depth projected only once.
    if ((projected[record] & kProjectedZ) != 0) return;
    projected[record] |= kProjectedZ;
    vertices[record].z = ProjectDepth(vertices[record].z, inverseW[record]);
}

// Culls a triangle of projected records on its screen winding; the depth is
// worked out only for a triangle that is drawn.
void GeometryPipeline::CullAndRasterize(int32_t a, int32_t b, int32_t c) {
    const PipelineVertex* p0 = &vertices[a];
    const PipelineVertex* p1 = &vertices[b];
    const PipelineVertex* p2 = &vertices[c];
    const int32_t s = Winding(p0->x, p0->y, p1->x, p1->y, p2->x, p2->y);
    // The sign of the screen-space winding decides culling, before any depth or varying work is
    // done.
    if (Culled(s)) return;
    for (const int32_t record : {a, b, c}) {
        ProjectZ(record);
        FillVaryings(record);
    }
    // Receives the winding so the triangle can be passed to the rasterizer in counter-clockwise
    // order.
    DrawCounterClockwise(s, a, b, c);
}

void GeometryPipeline::FlushTriangles() {
    // A nonzero outcode set means some record is outside the view or untested, so clipping must
    // run before projection.
    if (batchOutcodes != 0) ClipTriangles();
    ProjectBatchXY();
    for (int32_t pos = 0; pos + 3 <= indexCount; pos += 3) {
        if (indices[pos] >= 0) CullAndRasterize(indices[pos], indices[pos + 1], indices[pos + 2]);
    }
    EndBatch();
}

void GeometryPipeline::FlushLines() {
    if (batchOutcodes != 0) ClipLines();
    ProjectBatchXY();
    for (int32_t pos = 0; pos + 2 <= indexCount; pos += 2) {
        // A negative first index marks a line dropped by clipping.
        if (indices[pos] < 0) continue;
        for (const int32_t record : {indices[pos], indices[pos + 1]}) {
            ProjectZ(record);
            FillVaryings(record);
        }
        rasterizer->DrawLine(&vertices[indices[pos]], &vertices[indices[pos + 1]]);
    }
    EndBatch();
}

void GeometryPipeline::FlushPoints() {
    // Points are not clipped: any point outside is rejected whole.
    if (batchOutcodes != 0) RejectOutsidePoints();
    ProjectBatchXY();
    for (int32_t pos = 0; pos < indexCount; ++pos) {
        if (indices[pos] < 0) continue;
        ProjectZ(indices[pos]);
        rasterizer->DrawPoint(&vertices[indices[pos]]);
    }
    EndBatch();
}
