// The batch clipper: records of a batch cut against the view volume in clip
// coordinates, made corners appended as records whose varyings wait until
// they are drawn.
#include "softgl/geometry_pipeline.h"

#include <algorithm>

#include "softgl/geometry_steps.h"

using namespace geometry_steps;

// The OR of the batch's outcodes, working out those of records filled from
// outside.
int32_t GeometryPipeline::KnownBatchOutcodes() {
    if ((batchOutcodes & kOutcodesUnknown) != 0) {
        batchOutcodes = 0;
        for (int32_t i = 0; i < vertexCount; ++i) {
            const PipelineVertex& v = vertices[i];
            outcodes[i] = static_cast<uint8_t>(Outcode(v.x, v.y, v.z, v.w));
            batchOutcodes |= outcodes[i];
        }
    }
    return batchOutcodes;
}

int32_t GeometryPipeline::InterpolateVertex(int32_t t, int32_t from, int32_t to) {
    lerpVaryingCount = RasterizerVaryingCount();
    const int32_t record = Interpolate(t, from, to);
    if (record >= 0) FillVaryings(record);
    return record;
}

// The new record's position; its varyings wait until a primitive that uses
// it is drawn (most clipped triangles face away).
int32_t GeometryPipeline::Interpolate(int32_t t, int32_t from, int32_t to) {
    const int32_t record = NewRecord();
    if (record < 0) return -1;
    const PipelineVertex& a = vertices[from];
    const PipelineVertex& b = vertices[to];
    PipelineVertex& out = vertices[record];
    out.x = Lerp(t, a.x, b.x);
    out.y = Lerp(t, a.y, b.y);
    out.z = Lerp(t, a.z, b.z);
    out.w = Lerp(t, a.w, b.w);
    pendingLerps[record] = {t, from, to};
    varyingsPending[record] = 1;
    return record;
}

// The varyings of an interpolated record, from its ends' (filled first).
void GeometryPipeline::FillVaryings(int32_t record) {
    if (varyingsPending[record] == 0) return;
    varyingsPending[record] = 0;
    const PendingLerp lerp = pendingLerps[record];
    FillVaryings(lerp.from);
    FillVaryings(lerp.to);
    const int32_t* a = vertices[lerp.from].varyings;
    const int32_t* b = vertices[lerp.to].varyings;
    int32_t* out = vertices[record].varyings;
    for (int32_t i = 0; i < lerpVaryingCount; ++i) out[i] = Lerp(lerp.t, a[i], b[i]);
}

// One clipping step of the batch's records; false when the polygon ran out
// of room (only a degenerate polygon can) or the batch of records.
bool GeometryPipeline::ClipPolygon(int32_t plane, const int32_t* in, int32_t inCount, int32_t* out,
                                   int32_t& outCount) {
    const auto distance = [this, plane](int32_t record) { return PlaneDistance(vertices[record], plane); };
    const auto make = [this](int32_t t, int32_t from, int32_t to) { return Interpolate(t, from, to); };
    const int32_t n = ClipStep(in, inCount, out, distance, make);
    if (n < 0) return false;
    outCount = n;
    return true;
}

// Clips the triangle a, b, c against the planes in `planes`, in order;
// returns the surviving polygon's corner count (0 when dropped) and the
// corners in `polygon`.
int32_t GeometryPipeline::ClipTriangle(int32_t a, int32_t b, int32_t c, int32_t planes, const int32_t*& polygon) {
    int32_t* from = clipPolygons[0];
    int32_t* to = clipPolygons[1];
    from[0] = a;
    from[1] = b;
    from[2] = c;
    int32_t n = 3;
    for (int32_t plane = 0; plane < 6; ++plane) {
        if ((planes & (1 << plane)) == 0) continue;
        if (!ClipPolygon(plane, from, n, to, n) || n < 3) return 0;
        std::swap(from, to);
    }
    polygon = from;
    return n;
}

void GeometryPipeline::ClipTriangles() {
    const int32_t batchCodes = KnownBatchOutcodes();
    if (batchCodes == 0) return;
    batchClipped = true;
    lerpVaryingCount = RasterizerVaryingCount();
    const int32_t startCount = indexCount;
    for (int32_t pos = 0; pos + 3 <= startCount; pos += 3) {
        const int32_t a = indices[pos];
        const int32_t b = indices[pos + 1];
        const int32_t c = indices[pos + 2];
        if (a < 0) continue;
        if ((outcodes[a] | outcodes[b] | outcodes[c]) == 0) continue;  // no plane cuts it: it stays as it is
        indices[pos] = indices[pos + 1] = indices[pos + 2] = -1;
        const int32_t* p = nullptr;
        const int32_t n = ClipTriangle(a, b, c, batchCodes, p);
        if (n < 3) continue;
        indices[pos] = p[0];
        indices[pos + 1] = p[1];
        indices[pos + 2] = p[2];
        for (int32_t k = 2; k + 1 < n && indexCount + 3 <= kMaxIndices; ++k) {
            indices[indexCount++] = p[0];
            indices[indexCount++] = p[k];
            indices[indexCount++] = p[k + 1];
        }
    }
}

void GeometryPipeline::ClipLines() {
    const int32_t batchCodes = KnownBatchOutcodes();
    if (batchCodes == 0) return;
    batchClipped = true;
    lerpVaryingCount = RasterizerVaryingCount();
    for (int32_t pos = 0; pos + 2 <= indexCount; pos += 2) {
        const int32_t p0 = indices[pos];
        const int32_t p1 = indices[pos + 1];
        indices[pos] = indices[pos + 1] = -1;
        if (p0 < 0 || p1 < 0) continue;
        int32_t t0 = 0;
        int32_t t1 = 0;
        bool dropped = false;
        for (int32_t plane = 0; plane < 6 && !dropped; ++plane) {
            if ((batchCodes & (1 << plane)) == 0) continue;
            const int32_t d0 = PlaneDistance(vertices[p0], plane);
            const int32_t d1 = PlaneDistance(vertices[p1], plane);
            if (d0 < 0 && d1 < 0) {
                dropped = true;
                break;
            }
            if (d0 < 0) t0 = std::max(t0, ClipParameter(d0, WrapSub(d0, d1)));
            if (d1 < 0) t1 = std::max(t1, ClipParameter(d1, WrapSub(d1, d0)));
            if (static_cast<int64_t>(t0) + t1 > 0xFFFFFF) dropped = true;
        }
        if (dropped) continue;
        const int32_t first = outcodes[p0] != 0 ? Interpolate(t0, p0, p1) : p0;
        const int32_t second = outcodes[p1] != 0 ? Interpolate(t1, p1, p0) : p1;
        if (first < 0 || second < 0) continue;
        indices[pos] = first;
        indices[pos + 1] = second;
    }
}

void GeometryPipeline::RejectOutsidePoints() {
    if (KnownBatchOutcodes() == 0) return;
    batchClipped = true;
    for (int32_t pos = 0; pos < indexCount; ++pos) {
        if (indices[pos] >= 0 && outcodes[indices[pos]] != 0) indices[pos] = -1;
    }
}

