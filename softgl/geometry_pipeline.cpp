/*
 * Turns indexed vertices into clipped, projected primitives for a rasterizer, all in fixed point.
 * SetVertexProcessor picks a shading routine for the render mode. Each draw call records the
 * primitive kind and runs that routine, which turns every vertex into one clip-space record per
 * batch, appends record numbers to the index list and flushes whenever the list reaches the
 * primitive's batch limit. A flush clips only when some record may lie outside, projects what is
 * still referenced, culls triangles by winding, computes depth only for what is drawn, passes the
 * result on and empties the batch.
 */
#include "softgl/geometry_pipeline.h"

#include <algorithm>
#include <iterator>

#include "raster/fixed_divide.h"
#include "runtime/int_math.h"
#include "softgl/fixed_math.h"

using intmath::WrapAdd;
using intmath::WrapMul;
using intmath::WrapSub;

namespace {

// Signed distance of a record to clip plane p, in the order +x, -x, +y, -y,
// +z, -z; inside when not negative.
int32_t PlaneDistance(const PipelineVertex& v, int32_t plane) {
    switch (plane) {
        // Plane 0 holds x <= w: a record with x = 5, w = 4 gives -1 and is outside.
        case 0: return WrapSub(v.w, v.x);
        case 1: return WrapAdd(v.w, v.x);
        case 2: return WrapSub(v.w, v.y);
        case 3: return WrapAdd(v.w, v.y);
        case 4: return WrapSub(v.w, v.z);
        default: return WrapAdd(v.w, v.z);
    }
}

// Bit p set when the record lies outside plane p.
inline int32_t Outcode(const PipelineVertex& v) {
    // Shifting the sign bit down gives 1 for a negative distance and 0 otherwise.
    const auto outside = [](int32_t distance) { return static_cast<int32_t>(static_cast<uint32_t>(distance) >> 31); };
    return outside(WrapSub(v.w, v.x)) | outside(WrapAdd(v.w, v.x)) << 1 | outside(WrapSub(v.w, v.y)) << 2 |
           outside(WrapAdd(v.w, v.y)) << 3 | outside(WrapSub(v.w, v.z)) << 4 | outside(WrapAdd(v.w, v.z)) << 5;
}

// numerator / denominator in 8.24 through the reciprocal.
int32_t ClipParameter(int32_t numerator, int32_t denominator) {
    return static_cast<int32_t>((static_cast<int64_t>(FixedReciprocal(denominator)) * numerator) >> 8);
}

// Each plane adds at most one vertex to a convex polygon, so a clipped triangle needs at most 3 +
// 6 = 9 of these slots.
constexpr int32_t kMaxPolygon = 16;

}  // namespace

GeometryPipeline::GeometryPipeline(swr::IRasterizer* rasterizer) : rasterizer(rasterizer) {}

void GeometryPipeline::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Integer halves: a 321-pixel-wide viewport at x = 0 gets halfWidth 160 and a centre of 160 in
    // fixed point.
    halfWidth = w / 2;
    halfHeight = h / 2;
    centreX = IntToFixed(WrapAdd(x, halfWidth));
    centreY = IntToFixed(WrapAdd(y, halfHeight));
}

void GeometryPipeline::SetDepthRange(int32_t nearValue, int32_t farValue) {
    // 64-bit sums keep extreme values from overflowing; near 0 and far 0x10000 give centre and
    // half both 0x8000.
    depthCentre = static_cast<int32_t>((static_cast<int64_t>(nearValue) + farValue) / 2);
    depthHalf = static_cast<int32_t>((static_cast<int64_t>(farValue) - nearValue) / 2);
}

void GeometryPipeline::SetAttribArray(int32_t slot, int32_t stride, const void* base) {
    // Slots outside 0..7 are ignored; the processors here read only slot 0, one GlVertex per
    // element at the given byte stride.
    if (slot < 0 || slot >= 8) return;
    attribs[slot].stride = stride;
    attribs[slot].base = base;
}

void GeometryPipeline::SetVertexProcessor(RenderMode mode) {
    struct Processors {
        VertexProcessor vertices;
        ListProcessor list;
    };
    static constexpr Processors kProcessors[8] = {
        {&GeometryPipeline::ProcessVerticesPlain, &GeometryPipeline::ProcessTriangleList<false, false, false>},
        {&GeometryPipeline::ProcessVerticesLit, &GeometryPipeline::ProcessTriangleList<false, false, true>},
        {&GeometryPipeline::ProcessVerticesColor, &GeometryPipeline::ProcessTriangleList<false, true, false>},
        {&GeometryPipeline::ProcessVerticesColorLit, &GeometryPipeline::ProcessTriangleList<false, true, true>},
        {&GeometryPipeline::ProcessVerticesTex, &GeometryPipeline::ProcessTriangleList<true, false, false>},
        {&GeometryPipeline::ProcessVerticesTexLit, &GeometryPipeline::ProcessTriangleList<true, false, true>},
        {&GeometryPipeline::ProcessVerticesTexColor, &GeometryPipeline::ProcessTriangleList<true, true, false>},
        {&GeometryPipeline::ProcessVerticesTexColorLit, &GeometryPipeline::ProcessTriangleList<true, true, true>},
    };
    // Shifting out bit 0 drops the depth flag, which the geometry does not use: TexLitZ (11) and
    // TexLit (10) both select entry 5. The table is ordered by the remaining light, colour and
    // texture bits.
    const Processors& chosen = kProcessors[(static_cast<uint32_t>(mode) >> 1) & 7u];
    processor = chosen.vertices;
    listProcessor = chosen.list;
    // listProcessorOf records which vertex processor the list processor belongs to, so
    // DrawTriangleList can tell whether processor has since been replaced.
    listProcessorOf = chosen.vertices;
}

void GeometryPipeline::ProcessVerticesPlain(int32_t n, const int32_t* k) {
    // The matrix is widened once per call and shared by every vertex of the call.
    WideTransform m;
    Widen(m);
    ProcessVertices<false, false, false>(n, k, m);
}
void GeometryPipeline::ProcessVerticesLit(int32_t n, const int32_t* k) {
    WideTransform m;
    Widen(m);
    ProcessVertices<false, false, true>(n, k, m);
}
void GeometryPipeline::ProcessVerticesColor(int32_t n, const int32_t* k) {
    WideTransform m;
    Widen(m);
    ProcessVertices<false, true, false>(n, k, m);
}
void GeometryPipeline::ProcessVerticesColorLit(int32_t n, const int32_t* k) {
    WideTransform m;
    Widen(m);
    ProcessVertices<false, true, true>(n, k, m);
}
void GeometryPipeline::ProcessVerticesTex(int32_t n, const int32_t* k) {
    WideTransform m;
    Widen(m);
    ProcessVertices<true, false, false>(n, k, m);
}
void GeometryPipeline::ProcessVerticesTexLit(int32_t n, const int32_t* k) {
    WideTransform m;
    Widen(m);
    ProcessVertices<true, false, true>(n, k, m);
}
void GeometryPipeline::ProcessVerticesTexColor(int32_t n, const int32_t* k) {
    WideTransform m;
    Widen(m);
    ProcessVertices<true, true, false>(n, k, m);
}
void GeometryPipeline::ProcessVerticesTexColorLit(int32_t n, const int32_t* k) {
    WideTransform m;
    Widen(m);
    ProcessVertices<true, true, true>(n, k, m);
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
    primitive = primitiveKind;
    // Without a processor nothing is drawn, though the primitive kind has already changed.
    if (processor) (this->*processor)(count, vertexNumbers);
}

void GeometryPipeline::DrawTriangleList(int32_t indexCount, const int32_t* list, int32_t vertexCount) {
    if (processor == nullptr) return;
    // The paired list processor is used only while processor is still the one SetVertexProcessor
    // installed.
    if (processor == listProcessorOf) {
        primitive = kTriangles;
        (this->*listProcessor)(indexCount, list, vertexCount);
        return;
    }
    // A processor installed by hand: triangle by triangle through it.
    const uint32_t limit = static_cast<uint32_t>(vertexCount);
    // A trailing group of fewer than three indices is ignored, and a triangle with any index
    // outside 0..vertexCount-1 is skipped.
    for (int32_t pos = 0; pos + 3 <= indexCount; pos += 3) {
        const int32_t* triangle = &list[pos];
        if (static_cast<uint32_t>(triangle[0]) < limit && static_cast<uint32_t>(triangle[1]) < limit &&
            static_cast<uint32_t>(triangle[2]) < limit) {
            DrawTriangles(3, triangle);
        }
    }
}

void GeometryPipeline::Widen(WideTransform& m) const {
    for (int32_t i = 0; i < 16; ++i) m[i] = transform[i];
    // Elements 3, 7, 11 and 15 multiply an implied coordinate of 1, so they are scaled by
    // kFixedOne to match the other products before the shared shift by 16.
    for (int32_t row = 0; row < 4; ++row) m[4 * row + 3] *= kFixedOne;
}

template <bool kTex, bool kColor, bool kLit>
int32_t GeometryPipeline::ShadeVertex(const uint8_t* base, intptr_t stride, int32_t k, const WideTransform& m) {
    // k is an element number in attribute array 0; its byte offset is k * stride.
    const auto& in = *reinterpret_cast<const GlVertex*>(base + k * stride);
    const int64_t x = in.x;
    const int64_t y = in.y;
    const int64_t z = in.z;
    // Each row the sum of four 64-bit products shifted once.
    const int32_t cx = static_cast<int32_t>((m[0] * x + m[1] * y + m[2] * z + m[3]) >> 16);
    const int32_t cy = static_cast<int32_t>((m[4] * x + m[5] * y + m[6] * z + m[7]) >> 16);
    const int32_t cz = static_cast<int32_t>((m[8] * x + m[9] * y + m[10] * z + m[11]) >> 16);
    const int32_t cw = static_cast<int32_t>((m[12] * x + m[13] * y + m[14] * z + m[15]) >> 16);
    // The sign bit of any negative plane distance; clipping works out which
    // planes, if it comes to that.
    batchOutside |= WrapSub(cw, cx) | WrapAdd(cw, cx) | WrapSub(cw, cy) | WrapAdd(cw, cy) | WrapSub(cw, cz) |
                    WrapAdd(cw, cz);
    // A negative plane distance has just left batchOutside negative, which makes the next flush
    // clip; a record inside every plane adds no sign bit.
    const int32_t record = vertexCount++;
    // Clears projection flags left by an earlier batch's use of this record slot.
    projected[record] = 0;
    PipelineVertex& out = vertices[record];
    out.x = cx;
    out.y = cy;
    out.z = cz;
    out.w = cw;
    int32_t* varying = out.varyings;
    if constexpr (kTex) {
        *varying++ = in.u;
        *varying++ = in.v;
    }
    if constexpr (kColor) {
        *varying++ = in.r;
        *varying++ = in.g;
        *varying++ = in.b;
    }
    if constexpr (kLit) {
        // (0.5 + 0.5 N.L) x 31 with the untransformed normal.
        const int64_t dot = static_cast<int64_t>(in.nx) * lightDirection[0] +
                            static_cast<int64_t>(in.ny) * lightDirection[1] +
                            static_cast<int64_t>(in.nz) * lightDirection[2];
        // With N.L = 1 the result is 31 times the fixed-point one; with N.L = -1 it is 0.
        const int32_t nDotL = static_cast<int32_t>(dot >> 16);
        *varying = WrapMul(WrapAdd(0x8000, FixedMul(0x8000, nDotL)), 31);
    }
    return record;
}

template <bool kTex, bool kColor, bool kLit>
void GeometryPipeline::ProcessVertices(int32_t count, const int32_t* vertexNumbers, const WideTransform& m) {
    Begin();
    const int32_t limit = BatchLimit();
    // The processor shades at most `limit` records before it flushes; a
    // batch filled that far from outside is flushed first.
    if (vertexCount > kMaxRecords - limit) Flush();
    ForgetShadedVertices();
    const auto* base = static_cast<const uint8_t*>(attribs[0].base);
    const intptr_t stride = attribs[0].stride;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = vertexNumbers[i];
        // A 16-entry direct-mapped cache keyed by k & 15: vertices 3 and 19 share an entry and
        // evict each other. An entry counts only in the current generation.
        ShadedVertex& entry = shaded[k & 15];
        int32_t record;
        if (entry.generation == shadingGeneration && entry.vertex == k) {
            record = entry.record;
        } else {
            record = ShadeVertex<kTex, kColor, kLit>(base, stride, k, m);
            entry = {k, record, shadingGeneration};
        }
        indices[indexCount++] = record;
        if (indexCount >= limit) {
            Flush();
            // After a flush record numbers restart from 0, so advancing the generation makes every
            // cached entry stale.
            ForgetShadedVertices();
        }
    }
    // Draws what remains; the batch is empty afterwards.
    Flush();
}

template <bool kTex, bool kColor, bool kLit>
void GeometryPipeline::ProcessTriangleList(int32_t listCount, const int32_t* list, int32_t listVertices) {
    WideTransform m;
    Widen(m);
    const auto* base = static_cast<const uint8_t*>(attribs[0].base);
    const intptr_t stride = attribs[0].stride;
    const uint32_t limit = static_cast<uint32_t>(listVertices);
    for (int32_t pos = 0; pos + 3 <= listCount; pos += 3) {
        const int32_t* triangle = &list[pos];
        const int32_t k0 = triangle[0];
        const int32_t k1 = triangle[1];
        const int32_t k2 = triangle[2];
        // Unsigned compares also turn away negative numbers.
        if (static_cast<uint32_t>(k0) >= limit || static_cast<uint32_t>(k1) >= limit ||
            static_cast<uint32_t>(k2) >= limit) {
            continue;
        }
        // The general path adds the triangle to that batch instead of starting a fresh one.
        if (vertexCount != 0 || indexCount != 0) {  // a batch begun from outside
            ProcessVertices<kTex, kColor, kLit>(3, triangle, m);
            continue;
        }
        // ProcessVertices(3, triangle) for a fresh batch, with the shading
        // cache worked out for three numbers: a number finds its record while
        // it was the last one shaded into its entry (k & 15).
        Begin();
        const int32_t r0 = ShadeVertex<kTex, kColor, kLit>(base, stride, k0, m);
        const int32_t r1 = k1 == k0 ? r0 : ShadeVertex<kTex, kColor, kLit>(base, stride, k1, m);
        // k2 = k0 reuses r0 only if shading k1 did not evict k0's entry: with k0 = 3, k1 = 19, k2
        // = 3 all share entry 3, so vertex 3 is shaded again, as the general path's cache would
        // do.
        int32_t r2;
        if (k2 == k1) {
            r2 = r1;
        } else if (k2 == k0 && ((k1 ^ k0) & 15) != 0) {
            r2 = r0;
        } else {
            r2 = ShadeVertex<kTex, kColor, kLit>(base, stride, k2, m);
        }
        indices[0] = r0;
        indices[1] = r1;
        indices[2] = r2;
        indexCount = 3;
        // Each triangle on this path is flushed alone, so no shading is shared between triangles.
        FlushTriangles();
    }
}

int32_t GeometryPipeline::BatchLimit() const {
    return primitive == kTriangles ? kTriangleBatch : primitive == kLines ? kLineBatch : kPointBatch;
}

void GeometryPipeline::ForgetShadedVertices() {
    if (++shadingGeneration == 0) {  // wrapped: entries this old could match again
        for (ShadedVertex& entry : shaded) entry.generation = 0;
        // Entries are reset to 0 and counting restarts at 1, so no reset entry can match.
        shadingGeneration = 1;
    }
}

int32_t GeometryPipeline::NewRecord() {
    // Returns -1 once all kMaxRecords are used; AllocVertex and Interpolate pass the failure on.
    if (vertexCount >= kMaxRecords) return -1;
    projected[vertexCount] = 0;
    return vertexCount++;
}

PipelineVertex* GeometryPipeline::AllocVertex() {
    const int32_t record = NewRecord();
    if (record < 0) return nullptr;
    // A record filled by the caller has not been tested against the planes, so -1 forces a clip
    // check at the next flush.
    batchOutside = -1;  // not known until the flush looks
    return &vertices[record];
}

int32_t GeometryPipeline::PushIndex(int32_t record) {
    indices[indexCount++] = record;
    // Returns 1 when this index filled the batch and it was flushed, after which earlier record
    // numbers no longer refer to the caller's vertices.
    if (indexCount < BatchLimit()) return 0;
    Flush();
    return 1;
}

void GeometryPipeline::Flush() {
    // For any other primitive value the batch is kept unchanged.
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
    outcodeCount = 0;
    batchOutside = 0;
}

// The outcode of every record of the batch, once; returns their OR.
int32_t GeometryPipeline::ComputeOutcodes() {
    int32_t codes = 0;
    for (int32_t i = 0; i < vertexCount; ++i) {
        outcodes[i] = static_cast<uint8_t>(Outcode(vertices[i]));
        codes |= outcodes[i];
    }
    // A nonzero outcodeCount tells ProjectBatchXY that clipping may have left records
    // unreferenced.
    outcodeCount = vertexCount;
    return codes;
}

int32_t GeometryPipeline::InterpolateVertex(int32_t t, int32_t from, int32_t to) {
    // The rasterizer's varying count is clamped to 0..8.
    return Interpolate(t, from, to, std::clamp(rasterizer->GetVaryingCount(), 0, 8));
}

int32_t GeometryPipeline::Interpolate(int32_t t, int32_t from, int32_t to, int32_t varyingCount) {
    const int32_t record = NewRecord();
    if (record < 0) return -1;
    const PipelineVertex& a = vertices[from];
    const PipelineVertex& b = vertices[to];
    PipelineVertex& out = vertices[record];
    // t is an 8.24 fraction of the way from `from` to `to`: t = 0x800000 gives the midpoint.
    const auto lerp = [t](int32_t p, int32_t q) {
        return WrapAdd(p, static_cast<int32_t>((static_cast<int64_t>(t) * WrapSub(q, p)) >> 24));
    };
    out.x = lerp(a.x, b.x);
    out.y = lerp(a.y, b.y);
    out.z = lerp(a.z, b.z);
    out.w = lerp(a.w, b.w);
    for (int32_t i = 0; i < varyingCount; ++i) out.varyings[i] = lerp(a.varyings[i], b.varyings[i]);
    return record;
}

// The record where edge a-b meets the plane, made from the outside end
// toward the inside one so that both directions give the same values.
int32_t GeometryPipeline::Intersect(int32_t a, int32_t da, int32_t b, int32_t db, int32_t varyingCount) {
    // t is the outside end's distance over the difference of distances: da = 4, db = -4 gives t =
    // 0.5 from b toward a.
    if (db < 0) return Interpolate(ClipParameter(db, WrapSub(db, da)), b, a, varyingCount);
    return Interpolate(ClipParameter(da, WrapSub(da, db)), a, b, varyingCount);
}

// One Sutherland-Hodgman step; false when the polygon ran out of room (only
// a degenerate polygon can) or of records.
bool GeometryPipeline::ClipPolygon(int32_t plane, const int32_t* in, int32_t inCount, int32_t* out,
                                   int32_t& outCount, int32_t varyingCount) {
    int32_t distance[kMaxPolygon];
    for (int32_t i = 0; i < inCount; ++i) distance[i] = PlaneDistance(vertices[in[i]], plane);
    outCount = 0;
    for (int32_t i = 0; i < inCount; ++i) {
        const int32_t next = i + 1 < inCount ? i + 1 : 0;
        const int32_t a = in[i];
        const int32_t da = distance[i];
        const int32_t db = distance[next];
        // Each input vertex adds at most two outputs, so room for two is checked before each one.
        if (outCount + 2 > kMaxPolygon) return false;
        if (da >= 0) out[outCount++] = a;
        // An intersection is made where exactly one end of the edge has a positive distance.
        if ((da > 0 && db <= 0) || (da <= 0 && db > 0)) {
            const int32_t made = Intersect(a, da, in[next], db, varyingCount);
            if (made < 0) return false;
            out[outCount++] = made;
        }
    }
    return true;
}

void GeometryPipeline::ClipTriangles() {
    const int32_t batchCodes = ComputeOutcodes();
    if (batchCodes == 0) return;
    const int32_t varyingCount = std::clamp(rasterizer->GetVaryingCount(), 0, 8);
    // Fan triangles are appended past startCount, so this loop never clips them again.
    const int32_t startCount = indexCount;
    for (int32_t pos = 0; pos + 3 <= startCount; pos += 3) {
        int32_t polygon[2][kMaxPolygon] = {{indices[pos], indices[pos + 1], indices[pos + 2]}};
        // A -1 entry stands for a triangle already dropped.
        if (polygon[0][0] < 0) continue;
        if ((outcodes[polygon[0][0]] | outcodes[polygon[0][1]] | outcodes[polygon[0][2]]) == 0) {
            continue;  // no plane cuts it: it stays as it is
        }
        // The slot is marked dropped first, so a triangle clipped away entirely leaves -1 here.
        indices[pos] = indices[pos + 1] = indices[pos + 2] = -1;
        int32_t n = 3;
        int32_t current = 0;
        for (int32_t plane = 0; plane < 6 && n >= 3; ++plane) {
            // Only planes that some record of the batch lies outside are tried; the two polygon
            // buffers take turns as input and output.
            if ((batchCodes & (1 << plane)) == 0) continue;
            if (!ClipPolygon(plane, polygon[current], n, polygon[1 - current], n, varyingCount)) n = 0;
            current = 1 - current;
        }
        if (n < 3) continue;
        const int32_t* p = polygon[current];
        indices[pos] = p[0];
        indices[pos + 1] = p[1];
        indices[pos + 2] = p[2];
        // The rest of the polygon is appended as a fan from p[0] while kMaxIndices allows: a quad
        // p0..p3 keeps p0 p1 p2 in place and adds p0 p2 p3.
        for (int32_t k = 2; k + 1 < n && indexCount + 3 <= kMaxIndices; ++k) {
            indices[indexCount++] = p[0];
            indices[indexCount++] = p[k];
            indices[indexCount++] = p[k + 1];
        }
    }
}

void GeometryPipeline::ClipLines() {
    const int32_t batchCodes = ComputeOutcodes();
    if (batchCodes == 0) return;
    const int32_t varyingCount = std::clamp(rasterizer->GetVaryingCount(), 0, 8);
    for (int32_t pos = 0; pos + 2 <= indexCount; pos += 2) {
        const int32_t p0 = indices[pos];
        const int32_t p1 = indices[pos + 1];
        indices[pos] = indices[pos + 1] = -1;
        if (p0 < 0 || p1 < 0) continue;
        // t0 is how far p0 moves toward p1 and t1 how far p1 moves toward p0, both in 8.24; the
        // largest cut over the planes wins.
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
            // When the two cuts together reach 1.0 (0x1000000), nothing of the segment is left;
            // the sum is taken in 64 bits.
            if (static_cast<int64_t>(t0) + t1 > 0xFFFFFF) dropped = true;
        }
        if (dropped) continue;
        // Both new ends are interpolated from the original ends, and only an end that lay outside
        // some plane moves.
        const int32_t first = outcodes[p0] != 0 ? Interpolate(t0, p0, p1, varyingCount) : p0;
        const int32_t second = outcodes[p1] != 0 ? Interpolate(t1, p1, p0, varyingCount) : p1;
        if (first < 0 || second < 0) continue;
        indices[pos] = first;
        indices[pos + 1] = second;
    }
}

void GeometryPipeline::RejectOutsidePoints() {
    if (ComputeOutcodes() == 0) return;
    for (int32_t pos = 0; pos < indexCount; ++pos) {
        if (indices[pos] >= 0 && outcodes[indices[pos]] != 0) indices[pos] = -1;
    }
}

// Divides x and y by w and maps them to the viewport, keeping 1/w for the
// depth, which waits until a triangle that uses the record is drawn.
inline void GeometryPipeline::ProjectXY(int32_t record) {
    projected[record] = kProjectedXY;
    PipelineVertex& v = vertices[record];
    const int32_t inverse = FixedReciprocal(v.w);  // 0x7FFFFFFF for w = 0
    inverseW[record] = inverse;
    v.x = WrapAdd(centreX, WrapMul(halfWidth, FixedMul(v.x, inverse))) >> 12;
    // y is subtracted from the centre, so screen y grows as clip y falls.
    v.y = WrapSub(centreY, WrapMul(halfHeight, FixedMul(v.y, inverse))) >> 12;
}

// x and y of every record an index refers to, each once. Unclipped, that is
// every record of the batch.
void GeometryPipeline::ProjectBatchXY() {
    // With no outcodes computed this batch every record is referenced; otherwise the indices are
    // walked, and the flags keep a shared record from being projected twice.
    if (outcodeCount == 0) {
        for (int32_t record = 0; record < vertexCount; ++record) ProjectXY(record);
        return;
    }
    for (int32_t pos = 0; pos < indexCount; ++pos) {
        const int32_t record = indices[pos];
        if (record >= 0 && projected[record] == 0) ProjectXY(record);
    }
}

void GeometryPipeline::ProjectZ(int32_t record) {
    // The flag matters because v.z is overwritten, so a second pass would divide the result again.
    if ((projected[record] & kProjectedZ) != 0) return;
    projected[record] |= kProjectedZ;
    PipelineVertex& v = vertices[record];
    // z/w of -1 maps to depthCentre - depthHalf and +1 to depthCentre + depthHalf, the near and
    // far values given to SetDepthRange.
    v.z = WrapAdd(depthCentre, FixedMul(FixedMul(v.z, inverseW[record]), depthHalf));
}

// Culls a projected triangle on its screen winding; the depth is worked
// out only for a triangle that is drawn.
void GeometryPipeline::CullAndRasterize(int32_t a, int32_t b, int32_t c) {
    const PipelineVertex* p0 = &vertices[a];
    const PipelineVertex* p1 = &vertices[b];
    const PipelineVertex* p2 = &vertices[c];
    // s is the cross product of p0 - p1 and p2 - p1; its sign gives the screen winding, and zero
    // area falls with the non-positive side.
    const int32_t s = WrapSub(WrapMul(WrapSub(p0->x, p1->x), WrapSub(p2->y, p1->y)),
                              WrapMul(WrapSub(p0->y, p1->y), WrapSub(p2->x, p1->x)));
    if (s > 0 ? cullMode == kCullCounterClockwise : cullMode == kCullClockwise) return;
    ProjectZ(a);
    ProjectZ(b);
    ProjectZ(c);
    // Swapping the ends when s <= 0 gives the rasterizer every triangle with the same winding.
    if (s > 0) {
        rasterizer->DrawTriangle(p0, p1, p2);
    } else {
        rasterizer->DrawTriangle(p2, p1, p0);
    }
}

void GeometryPipeline::FlushTriangles() {
    // batchOutside is negative when ShadeVertex saw a negative plane distance or AllocVertex added
    // a record.
    if (batchOutside < 0) ClipTriangles();
    ProjectBatchXY();
    for (int32_t pos = 0; pos + 3 <= indexCount; pos += 3) {
        // A triple starting with -1 was dropped by clipping.
        if (indices[pos] >= 0) CullAndRasterize(indices[pos], indices[pos + 1], indices[pos + 2]);
    }
    EndBatch();
}

void GeometryPipeline::FlushLines() {
    if (batchOutside < 0) ClipLines();
    ProjectBatchXY();
    for (int32_t pos = 0; pos + 2 <= indexCount; pos += 2) {
        if (indices[pos] < 0) continue;
        ProjectZ(indices[pos]);
        ProjectZ(indices[pos + 1]);
        rasterizer->DrawLine(&vertices[indices[pos]], &vertices[indices[pos + 1]]);
    }
    EndBatch();
}

void GeometryPipeline::FlushPoints() {
    if (batchOutside < 0) RejectOutsidePoints();
    ProjectBatchXY();
    for (int32_t pos = 0; pos < indexCount; ++pos) {
        if (indices[pos] < 0) continue;
        ProjectZ(indices[pos]);
        rasterizer->DrawPoint(&vertices[indices[pos]]);
    }
    EndBatch();
}
