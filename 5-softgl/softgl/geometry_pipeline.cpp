#include "softgl/geometry_pipeline.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "raster/fixed_divide.h"
#include "raster/fixed_math.h"
#include "runtime/int_math.h"

using intmath::WrapAdd;
using intmath::WrapMul;
using intmath::WrapSub;

namespace {

using ClipPosition = GeometryPipeline::ClipPosition;

// Signed distance of a record to clip plane p, in the order +x, -x, +y, -y,
// +z, -z; inside when not negative.
inline int32_t PlaneDistance(const PipelineVertex& v, int32_t plane) {
    const int32_t coordinate = (&v.x)[plane >> 1];
    return (plane & 1) != 0 ? WrapAdd(v.w, coordinate) : WrapSub(v.w, coordinate);
}

// Bit p set when the position lies outside plane p.
[[gnu::always_inline]] inline int32_t Outcode(int32_t x, int32_t y, int32_t z, int32_t w) {
    const auto outside = [](int32_t distance) { return static_cast<int32_t>(static_cast<uint32_t>(distance) >> 31); };
    return outside(WrapSub(w, x)) | outside(WrapAdd(w, x)) << 1 | outside(WrapSub(w, y)) << 2 |
           outside(WrapAdd(w, y)) << 3 | outside(WrapSub(w, z)) << 4 | outside(WrapAdd(w, z)) << 5;
}

[[gnu::always_inline]] inline int32_t Outcode(const ClipPosition& c) { return Outcode(c.x, c.y, c.z, c.w); }

// numerator / denominator in 8.24 through the reciprocal.
int32_t ClipParameter(int32_t numerator, int32_t denominator) {
    return static_cast<int32_t>((static_cast<int64_t>(FixedReciprocal(denominator)) * numerator) >> 8);
}

constexpr int32_t kMaxPolygon = 16;

// from + t (to - from), t in 8.24.
inline int32_t Lerp(int32_t t, int32_t from, int32_t to) {
    return WrapAdd(from, static_cast<int32_t>((static_cast<int64_t>(t) * WrapSub(to, from)) >> 24));
}

// Clip coordinates: the transform's rows applied to (x, y, z, 1), each the
// sum of four 64-bit products shifted once (32 x 32-bit products, which a
// 32-bit ARM core makes in one instruction). kDiagonal: only the products
// that can be non-zero when rows 0 to 2 touch only their own coordinate and
// row 3 only z (an orthographic or perspective projection with no turn in
// the model-view, as in all 2D drawing); the sums are the same.
template <bool kDiagonal = false>
[[gnu::always_inline]] inline ClipPosition Transform(const GlVertex& in, const int32_t* m) {
    const auto product = [](int32_t coefficient, int32_t value) { return static_cast<int64_t>(coefficient) * value; };
    const auto one = [](int32_t coefficient) { return static_cast<int64_t>(coefficient) * kFixedOne; };
    if constexpr (kDiagonal) {
        return {static_cast<int32_t>((product(m[0], in.x) + one(m[3])) >> 16),
                static_cast<int32_t>((product(m[5], in.y) + one(m[7])) >> 16),
                static_cast<int32_t>((product(m[10], in.z) + one(m[11])) >> 16),
                static_cast<int32_t>((product(m[14], in.z) + one(m[15])) >> 16)};
    }
    return {FixedDot4(&m[0], in.x, in.y, in.z, kFixedOne), FixedDot4(&m[4], in.x, in.y, in.z, kFixedOne),
            FixedDot4(&m[8], in.x, in.y, in.z, kFixedOne), FixedDot4(&m[12], in.x, in.y, in.z, kFixedOne)};
}

// Negative when a plane distance is, that is when the outcode is not 0;
// cheaper than the outcode where only that matters.
inline int32_t OutsideSign(const ClipPosition& c) {
    return WrapSub(c.w, c.x) | WrapAdd(c.w, c.x) | WrapSub(c.w, c.y) | WrapAdd(c.w, c.y) | WrapSub(c.w, c.z) |
           WrapAdd(c.w, c.z);
}

// Twice the signed screen area of a projected triangle (28.4), positive
// when it runs counter-clockwise on the screen.
inline int32_t Winding(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return WrapSub(WrapMul(WrapSub(x0, x1), WrapSub(y2, y1)), WrapMul(WrapSub(y0, y1), WrapSub(x2, x1)));
}

}  // namespace

GeometryPipeline::GeometryPipeline(swr::IRasterizer* rasterizer) : rasterizer(rasterizer) {}

[[gnu::always_inline]] inline int32_t GeometryPipeline::RasterizerVaryingCount() const {
    return std::clamp(rasterizer->GetVaryingCount(), 0, 8);
}

// The rasterizer takes triangles counter-clockwise on the screen.
[[gnu::always_inline]] inline void GeometryPipeline::DrawCounterClockwise(int32_t winding, int32_t a, int32_t b, int32_t c) {
    if (winding > 0) {
        rasterizer->DrawTriangle(&vertices[a], &vertices[b], &vertices[c]);
    } else {
        rasterizer->DrawTriangle(&vertices[c], &vertices[b], &vertices[a]);
    }
}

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
    const Processors& chosen = kProcessors[(static_cast<uint32_t>(mode) >> 1) & 7u];
    processor = chosen.vertices;
    listProcessor = chosen.list;
    listProcessorOf = chosen.vertices;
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

void GeometryPipeline::DrawTriangleList(int32_t indexCount, const int32_t* list, int32_t vertexCount) {
    if (processor == nullptr) return;
    if (processor == listProcessorOf) {
        primitive = kTriangles;
        (this->*listProcessor)(indexCount, list, vertexCount);
        return;
    }
    // A processor installed by hand: triangle by triangle through it.
    const uint32_t limit = static_cast<uint32_t>(vertexCount);
    for (int32_t pos = 0; pos + 3 <= indexCount; pos += 3) {
        const int32_t* triangle = &list[pos];
        if (static_cast<uint32_t>(triangle[0]) < limit && static_cast<uint32_t>(triangle[1]) < limit &&
            static_cast<uint32_t>(triangle[2]) < limit) {
            DrawTriangles(3, triangle);
        }
    }
}

template <bool kTex, bool kColor, bool kLit>
void GeometryPipeline::WriteVaryings(const GlVertex& in, int32_t* varying) const {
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
int32_t GeometryPipeline::ShadeVertex(const GlVertex& in) {
    const ClipPosition c = Transform(in, transform);
    const int32_t record = TakeRecord();
    const int32_t code = Outcode(c);
    batchOutcodes |= code;
    outcodes[record] = static_cast<uint8_t>(code);
    PipelineVertex& out = vertices[record];
    out.x = c.x;
    out.y = c.y;
    out.z = c.z;
    out.w = c.w;
    WriteVaryings<kTex, kColor, kLit>(in, out.varyings);
    return record;
}

template <bool kTex, bool kColor, bool kLit>
void GeometryPipeline::ProcessVertices(int32_t count, const int32_t* vertexNumbers) {
    Begin();
    const int32_t limit = BatchLimit();
    // The processor shades at most `limit` records before it flushes; a
    // batch filled that far from outside is flushed first.
    if (vertexCount > kMaxRecords - limit) Flush();
    ForgetShadedVertices();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = vertexNumbers[i];
        ShadedVertex& entry = shaded[k & 15];
        int32_t record;
        if (entry.generation == shadingGeneration && entry.vertex == k) {
            record = entry.record;
        } else {
            record = ShadeVertex<kTex, kColor, kLit>(Attrib(k));
            entry = {k, record, shadingGeneration};
        }
        indices[indexCount++] = record;
        if (indexCount >= limit) {
            Flush();
            ForgetShadedVertices();
        }
    }
    Flush();
}

// Each triangle as ProcessVertices(3, triangle) treats it, in order. The
// usual triangle, three different vertices arriving at an empty batch, goes
// by a shorter road with the same records and calls: it is transformed,
// projected and culled in locals, and its records are written only when it
// is drawn or has to be clipped. A transform with zeros where a projection
// without a turned model-view has them skips their products.
template <bool kTex, bool kColor, bool kLit>
void GeometryPipeline::ProcessTriangleList(int32_t listCount, const int32_t* list, int32_t listVertices) {
    clipWinding.SetViewport(centreX, centreY, halfWidth, halfHeight);
    const int32_t* m = transform;
    if ((m[1] | m[2] | m[4] | m[6] | m[8] | m[9] | m[12] | m[13]) == 0) {
        RunTriangleList<kTex, kColor, kLit, true>(listCount, list, listVertices);
    } else {
        RunTriangleList<kTex, kColor, kLit, false>(listCount, list, listVertices);
    }
}

template <bool kTex, bool kColor, bool kLit, bool kDiagonal>
void GeometryPipeline::RunTriangleList(int32_t listCount, const int32_t* list, int32_t listVertices) {
    const uint32_t limit = static_cast<uint32_t>(listVertices);
    for (int32_t pos = 0; pos + 3 <= listCount; pos += 3) {
        const int32_t* t = &list[pos];
        // Unsigned compares also turn away negative numbers.
        if (static_cast<uint32_t>(t[0]) >= limit || static_cast<uint32_t>(t[1]) >= limit ||
            static_cast<uint32_t>(t[2]) >= limit) {
            continue;
        }
        // A repeated vertex number meets the shading cache, a batch begun
        // from outside takes the triangle in: the plain road.
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2] || vertexCount != 0 || indexCount != 0) {
            ProcessVertices<kTex, kColor, kLit>(3, t);
            continue;
        }
        Begin();
        const GlVertex* in[3] = {&Attrib(t[0]), &Attrib(t[1]), &Attrib(t[2])};
        ClipPosition c[3];
        int32_t outside = 0;
        for (int32_t i = 0; i < 3; ++i) {
            c[i] = Transform<kDiagonal>(*in[i], transform);
            outside |= OutsideSign(c[i]);
        }
        if (outside < 0) {  // the batch ProcessVertices makes, clipped
            const int32_t planes = Outcode(c[0]) | Outcode(c[1]) | Outcode(c[2]);
            if (RasterizerVaryingCount() <= VaryingCount(MakeRenderMode(kTex, kColor, kLit, false))) {
                ClipInLocals<kTex, kColor, kLit>(in, c, planes);
            } else {  // a rasterizer that wants varyings this mode leaves unwritten
                ProcessVertices<kTex, kColor, kLit>(3, t);
            }
            continue;
        }
        // A face its clip coordinates prove culled goes unprojected.
        if (cullMode != kCullNone) {
            const int32_t sign = clipWinding.Sign<true>(c[0], c[1], c[2]);
            if (sign != 0 && Culled(sign)) continue;
        }
        ScreenPosition p[3];
        for (int32_t i = 0; i < 3; ++i) p[i] = Project(c[i].x, c[i].y, c[i].w);
        const int32_t s = Winding(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
        if (Culled(s)) continue;
        // Drawn: the records as the flush would hand them over.
        for (int32_t i = 0; i < 3; ++i) {
            PipelineVertex& out = vertices[i];
            out.x = p[i].x;
            out.y = p[i].y;
            out.z = ProjectDepth(c[i].z, p[i].inverse);
            out.w = c[i].w;
            WriteVaryings<kTex, kColor, kLit>(*in[i], out.varyings);
        }
        DrawCounterClockwise(s, 0, 1, 2);
    }
}

// What ClipTriangles and FlushTriangles do with a batch of the one triangle
// of the corners `c`, which the planes in `planes` cut, in locals: the
// corners made on the way get the record numbers the clipper gives them
// (3, 4, ... in the order it makes them), and records are written only for
// a fan triangle that is drawn.
template <bool kTex, bool kColor, bool kLit>
void GeometryPipeline::ClipInLocals(const GlVertex* const* in, const ClipPosition* c, int32_t planes) {
    // By record number: a made corner's position, t and the records it lies
    // between. Each plane makes at most one corner per polygon edge.
    constexpr int32_t kMaxCorners = 3 + 6 * kMaxPolygon;
    ClipPosition position[kMaxCorners];
    PendingLerp lerp[kMaxCorners];
    std::copy(c, c + 3, position);
    int32_t corners = 3;
    int32_t polygons[2][kMaxPolygon];
    int32_t* polygon = polygons[0];
    int32_t* next = polygons[1];
    polygon[0] = 0;
    polygon[1] = 1;
    polygon[2] = 2;
    int32_t n = 3;
    for (int32_t plane = 0; plane < 6; ++plane) {
        if ((planes & (1 << plane)) == 0) continue;
        const auto distance = [axis = plane >> 1, minus = (plane & 1) != 0](const ClipPosition& p) {
            const int32_t coordinate = (&p.x)[axis];
            return minus ? WrapAdd(p.w, coordinate) : WrapSub(p.w, coordinate);
        };
        // One Sutherland-Hodgman step, as ClipPolygon takes it.
        const int32_t first = distance(position[polygon[0]]);
        int32_t da = first;
        int32_t m = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t j = i + 1 < n ? i + 1 : 0;
            const int32_t db = j == 0 ? first : distance(position[polygon[j]]);
            if (m + 2 > kMaxPolygon) return;
            next[m] = polygon[i];
            m += da >= 0 ? 1 : 0;
            if ((da > 0) != (db > 0)) {  // made from the outside end, as Intersect does
                const bool jOutside = db < 0;
                const int32_t from = jOutside ? polygon[j] : polygon[i];
                const int32_t to = jOutside ? polygon[i] : polygon[j];
                const int32_t t = jOutside ? ClipParameter(db, WrapSub(db, da)) : ClipParameter(da, WrapSub(da, db));
                const ClipPosition& a = position[from];
                const ClipPosition& b = position[to];
                position[corners] = {Lerp(t, a.x, b.x), Lerp(t, a.y, b.y), Lerp(t, a.z, b.z), Lerp(t, a.w, b.w)};
                lerp[corners] = {t, from, to};
                next[m++] = corners++;
            }
            da = db;
        }
        if (m < 3) return;
        n = m;
        std::swap(polygon, next);
    }
    // A corner is projected, and its varyings made, when a fan triangle that
    // needs it is not proven culled by its clip coordinates.
    ScreenPosition screen[kMaxCorners];
    uint8_t done[kMaxCorners];  // kProjectedXY once projected, kVaryingsMade once its varyings are
    constexpr uint8_t kVaryingsMade = 4;
    std::fill(done, done + corners, uint8_t{0});
    const auto project = [&](int32_t k) -> const ScreenPosition& {
        if ((done[k] & kProjectedXY) == 0) {
            screen[k] = Project(position[k].x, position[k].y, position[k].w);
            done[k] |= kProjectedXY;
        }
        return screen[k];
    };
    const int32_t varyingCount = RasterizerVaryingCount();
    // A made corner's varyings from its ends', made first; records below 3
    // get the vertex's own.
    const auto makeVaryings = [&](auto& self, int32_t k) -> const int32_t* {
        int32_t* out = vertices[k].varyings;
        if ((done[k] & kVaryingsMade) == 0) {
            done[k] |= kVaryingsMade;
            if (k < 3) {
                WriteVaryings<kTex, kColor, kLit>(*in[k], out);
            } else {
                const int32_t* a = self(self, lerp[k].from);
                const int32_t* b = self(self, lerp[k].to);
                for (int32_t v = 0; v < varyingCount; ++v) out[v] = Lerp(lerp[k].t, a[v], b[v]);
            }
        }
        return out;
    };
    const auto store = [&](int32_t k) {
        PipelineVertex& out = vertices[k];
        out.x = screen[k].x;
        out.y = screen[k].y;
        out.z = ProjectDepth(position[k].z, screen[k].inverse);
        out.w = position[k].w;
        makeVaryings(makeVaryings, k);
    };
    for (int32_t k = 1; k + 1 < n; ++k) {
        const int32_t r0 = polygon[0], r1 = polygon[k], r2 = polygon[k + 1];
        if (cullMode != kCullNone) {
            const int32_t sign = clipWinding.Sign(position[r0], position[r1], position[r2]);
            if (sign != 0 && Culled(sign)) continue;
        }
        const ScreenPosition& p0 = project(r0);
        const ScreenPosition& p1 = project(r1);
        const ScreenPosition& p2 = project(r2);
        const int32_t s = Winding(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y);
        if (Culled(s)) continue;
        store(r0);
        store(r1);
        store(r2);
        DrawCounterClockwise(s, r0, r1, r2);
    }
}

int32_t GeometryPipeline::BatchLimit() const {
    return primitive == kTriangles ? kTriangleBatch : primitive == kLines ? kLineBatch : kPointBatch;
}

void GeometryPipeline::ForgetShadedVertices() {
    if (++shadingGeneration == 0) {  // wrapped: entries this old could match again
        for (ShadedVertex& entry : shaded) entry.generation = 0;
        shadingGeneration = 1;
    }
}

int32_t GeometryPipeline::NewRecord() { return vertexCount < kMaxRecords ? TakeRecord() : -1; }

PipelineVertex* GeometryPipeline::AllocVertex() {
    const int32_t record = NewRecord();
    if (record < 0) return nullptr;
    batchOutcodes |= kOutcodesUnknown;  // filled after this
    return &vertices[record];
}

int32_t GeometryPipeline::PushIndex(int32_t record) {
    indices[indexCount++] = record;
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

// The record where edge a-b meets the plane, made from the outside end
// toward the inside one so that both directions give the same values.
int32_t GeometryPipeline::Intersect(int32_t a, int32_t da, int32_t b, int32_t db) {
    if (db < 0) return Interpolate(ClipParameter(db, WrapSub(db, da)), b, a);
    return Interpolate(ClipParameter(da, WrapSub(da, db)), a, b);
}

// One Sutherland-Hodgman step; false when the polygon ran out of room (only
// a degenerate polygon can) or of records.
bool GeometryPipeline::ClipPolygon(int32_t plane, const int32_t* in, int32_t inCount, int32_t* out,
                                   int32_t& outCount) {
    const int32_t axis = plane >> 1;
    const bool minus = (plane & 1) != 0;
    const auto distance = [this, axis, minus](int32_t record) {
        const PipelineVertex& v = vertices[record];
        const int32_t coordinate = (&v.x)[axis];
        return minus ? WrapAdd(v.w, coordinate) : WrapSub(v.w, coordinate);
    };
    const int32_t first = distance(in[0]);
    int32_t da = first;
    int32_t n = 0;
    for (int32_t i = 0; i < inCount; ++i) {
        const int32_t next = i + 1 < inCount ? i + 1 : 0;
        const int32_t db = next == 0 ? first : distance(in[next]);
        if (n + 2 > kMaxPolygon) return false;
        out[n] = in[i];
        n += da >= 0 ? 1 : 0;  // kept when inside
        if ((da > 0) != (db > 0)) {  // the edge crosses the plane
            const int32_t made = Intersect(in[i], da, in[next], db);
            if (made < 0) return false;
            out[n++] = made;
        }
        da = db;
    }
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

// x and y divided by w and mapped to the viewport in 28.4 pixels (y
// downward), with 1/w for the depth.
inline GeometryPipeline::ScreenPosition GeometryPipeline::Project(int32_t x, int32_t y, int32_t w) const {
    const int32_t inverse = FixedReciprocal(w);  // 0x7FFFFFFF for w = 0
    return {WrapAdd(centreX, WrapMul(halfWidth, FixedMul(x, inverse))) >> 12,
            WrapSub(centreY, WrapMul(halfHeight, FixedMul(y, inverse))) >> 12, inverse};
}

inline int32_t GeometryPipeline::ProjectDepth(int32_t z, int32_t inverse) const {
    return WrapAdd(depthCentre, FixedMul(FixedMul(z, inverse), depthHalf));
}

inline bool GeometryPipeline::Culled(int32_t winding) const {
    return winding > 0 ? cullMode == kCullCounterClockwise : cullMode == kCullClockwise;
}

// A record's x and y projected in place; the depth waits until a triangle
// that uses the record is drawn.
inline void GeometryPipeline::ProjectXY(int32_t record) {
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
        if (record >= 0 && projected[record] == 0) ProjectXY(record);
    }
}

void GeometryPipeline::ProjectZ(int32_t record) {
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
    if (Culled(s)) return;
    for (const int32_t record : {a, b, c}) {
        ProjectZ(record);
        FillVaryings(record);
    }
    DrawCounterClockwise(s, a, b, c);
}

void GeometryPipeline::FlushTriangles() {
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
    if (batchOutcodes != 0) RejectOutsidePoints();
    ProjectBatchXY();
    for (int32_t pos = 0; pos < indexCount; ++pos) {
        if (indices[pos] < 0) continue;
        ProjectZ(indices[pos]);
        rasterizer->DrawPoint(&vertices[indices[pos]]);
    }
    EndBatch();
}
