#include "softgl/geometry_pipeline.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "raster/fixed_divide.h"
#include "raster/fixed_math.h"
#include "runtime/int_math.h"

using intmath::WrapAdd;
using intmath::WrapMul;
using intmath::WrapSub;

namespace {

// Signed distance of a record to clip plane p, in the order +x, -x, +y, -y,
// +z, -z; inside when not negative.
int32_t PlaneDistance(const PipelineVertex& v, int32_t plane) {
    switch (plane) {
        case 0: return WrapSub(v.w, v.x);
        case 1: return WrapAdd(v.w, v.x);
        case 2: return WrapSub(v.w, v.y);
        case 3: return WrapAdd(v.w, v.y);
        case 4: return WrapSub(v.w, v.z);
        default: return WrapAdd(v.w, v.z);
    }
}

// Bit p set when the record lies outside plane p.
int32_t Outcode(const PipelineVertex& v) {
    const auto outside = [](int32_t distance) { return static_cast<int32_t>(static_cast<uint32_t>(distance) >> 31); };
    return outside(WrapSub(v.w, v.x)) | outside(WrapAdd(v.w, v.x)) << 1 | outside(WrapSub(v.w, v.y)) << 2 |
           outside(WrapAdd(v.w, v.y)) << 3 | outside(WrapSub(v.w, v.z)) << 4 | outside(WrapAdd(v.w, v.z)) << 5;
}

// numerator / denominator in 8.24 through the reciprocal.
int32_t ClipParameter(int32_t numerator, int32_t denominator) {
    return static_cast<int32_t>((static_cast<int64_t>(FixedReciprocal(denominator)) * numerator) >> 8);
}

constexpr int32_t kMaxPolygon = 16;

}  // namespace

GeometryPipeline::GeometryPipeline(swr::IRasterizer* rasterizer) : rasterizer(rasterizer) {}

void GeometryPipeline::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    halfWidth = w / 2;
    halfHeight = h / 2;
    centreX = IntToFixed(WrapAdd(x, halfWidth));
    centreY = IntToFixed(WrapAdd(y, halfHeight));
}

void GeometryPipeline::SetDepthRange(int32_t nearValue, int32_t farValue) {
    depthCentre = static_cast<int32_t>((static_cast<int64_t>(nearValue) + farValue) / 2);
    depthHalf = static_cast<int32_t>((static_cast<int64_t>(farValue) - nearValue) / 2);
}

void GeometryPipeline::SetAttribArray(int32_t slot, int32_t stride, const void* base) {
    if (slot < 0 || slot >= 8) return;
    attribs[slot].stride = stride;
    attribs[slot].base = base;
}

void GeometryPipeline::SetVertexProcessor(RenderMode mode) {
    static constexpr VertexProcessor kProcessors[8] = {
        &GeometryPipeline::ProcessVerticesPlain,      &GeometryPipeline::ProcessVerticesLit,
        &GeometryPipeline::ProcessVerticesColor,      &GeometryPipeline::ProcessVerticesColorLit,
        &GeometryPipeline::ProcessVerticesTex,        &GeometryPipeline::ProcessVerticesTexLit,
        &GeometryPipeline::ProcessVerticesTexColor,   &GeometryPipeline::ProcessVerticesTexColorLit,
    };
    processor = kProcessors[(static_cast<uint32_t>(mode) >> 1) & 7u];
}

void GeometryPipeline::ProcessVerticesPlain(int32_t n, const int32_t* k) { ProcessVertices<false, false, false>(n, k); }
void GeometryPipeline::ProcessVerticesLit(int32_t n, const int32_t* k) { ProcessVertices<false, false, true>(n, k); }
void GeometryPipeline::ProcessVerticesColor(int32_t n, const int32_t* k) { ProcessVertices<false, true, false>(n, k); }
void GeometryPipeline::ProcessVerticesColorLit(int32_t n, const int32_t* k) { ProcessVertices<false, true, true>(n, k); }
void GeometryPipeline::ProcessVerticesTex(int32_t n, const int32_t* k) { ProcessVertices<true, false, false>(n, k); }
void GeometryPipeline::ProcessVerticesTexLit(int32_t n, const int32_t* k) { ProcessVertices<true, false, true>(n, k); }
void GeometryPipeline::ProcessVerticesTexColor(int32_t n, const int32_t* k) { ProcessVertices<true, true, false>(n, k); }
void GeometryPipeline::ProcessVerticesTexColorLit(int32_t n, const int32_t* k) { ProcessVertices<true, true, true>(n, k); }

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
    if (processor) (this->*processor)(count, vertexNumbers);
}

template <bool kTex, bool kColor, bool kLit>
void GeometryPipeline::ShadeVertex(const GlVertex& in, PipelineVertex& out) const {
    out.x = FixedDot4(&transform[0], in.x, in.y, in.z, kFixedOne);
    out.y = FixedDot4(&transform[4], in.x, in.y, in.z, kFixedOne);
    out.z = FixedDot4(&transform[8], in.x, in.y, in.z, kFixedOne);
    out.w = FixedDot4(&transform[12], in.x, in.y, in.z, kFixedOne);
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
        const int32_t nDotL = static_cast<int32_t>(dot >> 16);
        *varying = WrapMul(WrapAdd(0x8000, FixedMul(0x8000, nDotL)), 31);
    }
}

template <bool kTex, bool kColor, bool kLit>
void GeometryPipeline::ProcessVertices(int32_t count, const int32_t* vertexNumbers) {
    Begin();
    // A direct-mapped cache of the vertices shaded in this batch.
    int32_t cachedVertex[16];
    int32_t cachedRecord[16];
    std::fill(std::begin(cachedVertex), std::end(cachedVertex), -1);
    const auto* base = static_cast<const uint8_t*>(attribs[0].base);
    const int32_t stride = attribs[0].stride;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = vertexNumbers[i];
        const int32_t entry = k & 15;
        int32_t record;
        if (cachedVertex[entry] == k) {
            record = cachedRecord[entry];
        } else {
            PipelineVertex* out = AllocVertex();
            GlVertex in;
            std::memcpy(&in, base + static_cast<intptr_t>(k) * stride, sizeof in);
            ShadeVertex<kTex, kColor, kLit>(in, *out);
            record = vertexCount - 1;
            cachedVertex[entry] = k;
            cachedRecord[entry] = record;
        }
        if (PushIndex(record)) std::fill(std::begin(cachedVertex), std::end(cachedVertex), -1);
    }
    Flush();
}

PipelineVertex* GeometryPipeline::AllocVertex() {
    if (vertexCount >= kMaxRecords) return nullptr;
    return &vertices[vertexCount++];
}

int32_t GeometryPipeline::PushIndex(int32_t record) {
    indices[indexCount++] = record;
    const int32_t full = primitive == kTriangles ? kTriangleBatch : primitive == kLines ? kLineBatch : kPointBatch;
    if (indexCount < full) return 0;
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

int32_t GeometryPipeline::InterpolateVertex(int32_t t, int32_t from, int32_t to) {
    PipelineVertex* out = AllocVertex();
    if (out == nullptr) return -1;
    const PipelineVertex& a = vertices[from];
    const PipelineVertex& b = vertices[to];
    const auto lerp = [t](int32_t p, int32_t q) {
        return WrapAdd(p, static_cast<int32_t>((static_cast<int64_t>(t) * WrapSub(q, p)) >> 24));
    };
    out->x = lerp(a.x, b.x);
    out->y = lerp(a.y, b.y);
    out->z = lerp(a.z, b.z);
    out->w = lerp(a.w, b.w);
    const int32_t varyingCount = std::clamp(rasterizer->GetVaryingCount(), 0, 8);
    for (int32_t i = 0; i < varyingCount; ++i) out->varyings[i] = lerp(a.varyings[i], b.varyings[i]);
    return vertexCount - 1;
}

int32_t GeometryPipeline::BatchOutcodes() const {
    int32_t codes = 0;
    for (int32_t i = 0; i < vertexCount; ++i) codes |= Outcode(vertices[i]);
    return codes;
}

// The record where edge a-b meets the plane, made from the outside end
// toward the inside one so that both directions give the same values.
int32_t GeometryPipeline::Intersect(int32_t a, int32_t da, int32_t b, int32_t db) {
    if (db < 0) return InterpolateVertex(ClipParameter(db, WrapSub(db, da)), b, a);
    return InterpolateVertex(ClipParameter(da, WrapSub(da, db)), a, b);
}

// One Sutherland-Hodgman step; false when the polygon ran out of room (only
// a degenerate polygon can) or of records.
bool GeometryPipeline::ClipPolygon(int32_t plane, const int32_t* in, int32_t inCount, int32_t* out,
                                   int32_t& outCount) {
    outCount = 0;
    for (int32_t i = 0; i < inCount; ++i) {
        const int32_t a = in[i];
        const int32_t b = in[i + 1 < inCount ? i + 1 : 0];
        const int32_t da = PlaneDistance(vertices[a], plane);
        const int32_t db = PlaneDistance(vertices[b], plane);
        if (outCount + 2 > kMaxPolygon) return false;
        if (da >= 0) out[outCount++] = a;
        if ((da > 0 && db <= 0) || (da <= 0 && db > 0)) {
            const int32_t made = Intersect(a, da, b, db);
            if (made < 0) return false;
            out[outCount++] = made;
        }
    }
    return true;
}

void GeometryPipeline::ClipTriangles() {
    const int32_t batchCodes = BatchOutcodes();
    if (batchCodes == 0) return;
    const int32_t startCount = indexCount;
    for (int32_t pos = 0; pos + 3 <= startCount; pos += 3) {
        int32_t polygon[2][kMaxPolygon] = {{indices[pos], indices[pos + 1], indices[pos + 2]}};
        if (polygon[0][0] < 0) continue;
        if ((Outcode(vertices[polygon[0][0]]) | Outcode(vertices[polygon[0][1]]) | Outcode(vertices[polygon[0][2]])) == 0) {
            continue;  // no plane cuts it: it stays as it is
        }
        indices[pos] = indices[pos + 1] = indices[pos + 2] = -1;
        int32_t n = 3;
        int32_t current = 0;
        for (int32_t plane = 0; plane < 6 && n >= 3; ++plane) {
            if ((batchCodes & (1 << plane)) == 0) continue;
            if (!ClipPolygon(plane, polygon[current], n, polygon[1 - current], n)) n = 0;
            current = 1 - current;
        }
        if (n < 3) continue;
        const int32_t* p = polygon[current];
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
    const int32_t batchCodes = BatchOutcodes();
    if (batchCodes == 0) return;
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
        const int32_t first = Outcode(vertices[p0]) != 0 ? InterpolateVertex(t0, p0, p1) : p0;
        const int32_t second = Outcode(vertices[p1]) != 0 ? InterpolateVertex(t1, p1, p0) : p1;
        if (first < 0 || second < 0) continue;
        indices[pos] = first;
        indices[pos + 1] = second;
    }
}

void GeometryPipeline::RejectOutsidePoints() {
    if (BatchOutcodes() == 0) return;
    for (int32_t pos = 0; pos < indexCount; ++pos) {
        if (indices[pos] >= 0 && Outcode(vertices[indices[pos]]) != 0) indices[pos] = -1;
    }
}

void GeometryPipeline::ProjectVertices() {
    bool done[kMaxRecords];
    std::fill(done, done + vertexCount, false);
    for (int32_t pos = 0; pos < indexCount; ++pos) {
        const int32_t record = indices[pos];
        if (record < 0 || done[record]) continue;
        done[record] = true;
        PipelineVertex& v = vertices[record];
        const int32_t inverse = FixedReciprocal(v.w);  // 0x7FFFFFFF for w = 0
        const int32_t x = FixedMul(v.x, inverse);
        const int32_t y = FixedMul(v.y, inverse);
        const int32_t z = FixedMul(v.z, inverse);
        v.x = WrapAdd(centreX, WrapMul(halfWidth, x)) >> 12;
        v.y = WrapSub(centreY, WrapMul(halfHeight, y)) >> 12;
        v.z = WrapAdd(depthCentre, FixedMul(z, depthHalf));
    }
}

void GeometryPipeline::FlushTriangles() {
    ClipTriangles();
    ProjectVertices();
    for (int32_t pos = 0; pos + 3 <= indexCount; pos += 3) {
        if (indices[pos] < 0) continue;
        const PipelineVertex* p0 = &vertices[indices[pos]];
        const PipelineVertex* p1 = &vertices[indices[pos + 1]];
        const PipelineVertex* p2 = &vertices[indices[pos + 2]];
        const int32_t s = WrapSub(WrapMul(WrapSub(p0->x, p1->x), WrapSub(p2->y, p1->y)),
                                  WrapMul(WrapSub(p0->y, p1->y), WrapSub(p2->x, p1->x)));
        if (s > 0) {
            if (cullMode != kCullCounterClockwise) rasterizer->DrawTriangle(p0, p1, p2);
        } else if (cullMode != kCullClockwise) {
            rasterizer->DrawTriangle(p2, p1, p0);
        }
    }
    vertexCount = 0;
    indexCount = 0;
}

void GeometryPipeline::FlushLines() {
    ClipLines();
    ProjectVertices();
    for (int32_t pos = 0; pos + 2 <= indexCount; pos += 2) {
        if (indices[pos] < 0) continue;
        rasterizer->DrawLine(&vertices[indices[pos]], &vertices[indices[pos + 1]]);
    }
    vertexCount = 0;
    indexCount = 0;
}

void GeometryPipeline::FlushPoints() {
    RejectOutsidePoints();
    ProjectVertices();
    for (int32_t pos = 0; pos < indexCount; ++pos) {
        if (indices[pos] >= 0) rasterizer->DrawPoint(&vertices[indices[pos]]);
    }
    vertexCount = 0;
    indexCount = 0;
}
