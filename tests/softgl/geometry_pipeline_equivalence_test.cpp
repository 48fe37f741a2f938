// The geometry pipeline against its first, plain implementation, kept here
// as the reference: on random lists both must hand the rasterizer the same
// calls with the same records (so the same triangles are culled, degenerate
// and near-plane ones included) and draw the same frames.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "raster/fixed_divide.h"
#include "raster/fixed_math.h"
#include "runtime/int_math.h"
#include "softgl/geometry_pipeline.h"
#include "softgl/gl_matrices.h"
#include "softgl/soft_gl_state.h"
#include "support/engine_state.h"

namespace {

using intmath::WrapAdd;
using intmath::WrapMul;
using intmath::WrapSub;

// ---- The reference: the pipeline as it was first written. ----

int32_t RefPlaneDistance(const PipelineVertex& v, int32_t plane) {
    switch (plane) {
        case 0: return WrapSub(v.w, v.x);
        case 1: return WrapAdd(v.w, v.x);
        case 2: return WrapSub(v.w, v.y);
        case 3: return WrapAdd(v.w, v.y);
        case 4: return WrapSub(v.w, v.z);
        default: return WrapAdd(v.w, v.z);
    }
}

int32_t RefOutcode(const PipelineVertex& v) {
    const auto outside = [](int32_t distance) { return static_cast<int32_t>(static_cast<uint32_t>(distance) >> 31); };
    return outside(WrapSub(v.w, v.x)) | outside(WrapAdd(v.w, v.x)) << 1 | outside(WrapSub(v.w, v.y)) << 2 |
           outside(WrapAdd(v.w, v.y)) << 3 | outside(WrapSub(v.w, v.z)) << 4 | outside(WrapAdd(v.w, v.z)) << 5;
}

int32_t RefClipParameter(int32_t numerator, int32_t denominator) {
    return static_cast<int32_t>((static_cast<int64_t>(FixedReciprocal(denominator)) * numerator) >> 8);
}

class ReferencePipeline {
public:
    static constexpr int32_t kTriangleBatch = 96;
    static constexpr int32_t kLineBatch = 64;
    static constexpr int32_t kPointBatch = 32;
    static constexpr int32_t kMaxRecords = kTriangleBatch + 32 * 12;
    static constexpr int32_t kMaxIndices = kTriangleBatch + 32 * 18;
    static constexpr int32_t kMaxPolygon = 16;

    explicit ReferencePipeline(swr::IRasterizer* rasterizer) : rasterizer(rasterizer) {}

    // The live pipeline's settings: transform, light, viewport, depth
    // range, cull mode and slot 0.
    void CopySettings(const GeometryPipeline& p) {
        std::copy(std::begin(p.transform), std::end(p.transform), transform);
        std::copy(std::begin(p.lightDirection), std::end(p.lightDirection), lightDirection);
        base = static_cast<const uint8_t*>(p.attribs[0].base);
        stride = p.attribs[0].stride;
        centreX = p.centreX;
        centreY = p.centreY;
        halfWidth = p.halfWidth;
        halfHeight = p.halfHeight;
        depthHalf = p.depthHalf;
        depthCentre = p.depthCentre;
        cullMode = p.cullMode;
    }

    const PipelineVertex* FirstRecord() const { return vertices; }

    void Draw(RenderMode mode, int32_t kind, int32_t count, const int32_t* numbers) {
        primitive = kind;
        switch ((static_cast<uint32_t>(mode) >> 1) & 7u) {
            case 0: ProcessVertices<false, false, false>(count, numbers); break;
            case 1: ProcessVertices<false, false, true>(count, numbers); break;
            case 2: ProcessVertices<false, true, false>(count, numbers); break;
            case 3: ProcessVertices<false, true, true>(count, numbers); break;
            case 4: ProcessVertices<true, false, false>(count, numbers); break;
            case 5: ProcessVertices<true, false, true>(count, numbers); break;
            case 6: ProcessVertices<true, true, false>(count, numbers); break;
            default: ProcessVertices<true, true, true>(count, numbers); break;
        }
    }

private:
    template <bool kTex, bool kColor, bool kLit>
    void ShadeVertex(const GlVertex& in, PipelineVertex& out) const {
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
            const int64_t dot = static_cast<int64_t>(in.nx) * lightDirection[0] +
                                static_cast<int64_t>(in.ny) * lightDirection[1] +
                                static_cast<int64_t>(in.nz) * lightDirection[2];
            const int32_t nDotL = static_cast<int32_t>(dot >> 16);
            *varying = WrapMul(WrapAdd(0x8000, FixedMul(0x8000, nDotL)), 31);
        }
    }

    template <bool kTex, bool kColor, bool kLit>
    void ProcessVertices(int32_t count, const int32_t* vertexNumbers) {
        int32_t cachedVertex[16];
        int32_t cachedRecord[16];
        std::fill(std::begin(cachedVertex), std::end(cachedVertex), -1);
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

    PipelineVertex* AllocVertex() {
        if (vertexCount >= kMaxRecords) return nullptr;
        return &vertices[vertexCount++];
    }

    int32_t PushIndex(int32_t record) {
        indices[indexCount++] = record;
        const int32_t full = primitive == 0 ? kTriangleBatch : primitive == 1 ? kLineBatch : kPointBatch;
        if (indexCount < full) return 0;
        Flush();
        return 1;
    }

    void Flush() {
        switch (primitive) {
            case 0: FlushTriangles(); break;
            case 1: FlushLines(); break;
            case 2: FlushPoints(); break;
            default: break;
        }
    }

    int32_t InterpolateVertex(int32_t t, int32_t from, int32_t to) {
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

    int32_t BatchOutcodes() const {
        int32_t codes = 0;
        for (int32_t i = 0; i < vertexCount; ++i) codes |= RefOutcode(vertices[i]);
        return codes;
    }

    int32_t Intersect(int32_t a, int32_t da, int32_t b, int32_t db) {
        if (db < 0) return InterpolateVertex(RefClipParameter(db, WrapSub(db, da)), b, a);
        return InterpolateVertex(RefClipParameter(da, WrapSub(da, db)), a, b);
    }

    bool ClipPolygon(int32_t plane, const int32_t* in, int32_t inCount, int32_t* out, int32_t& outCount) {
        outCount = 0;
        for (int32_t i = 0; i < inCount; ++i) {
            const int32_t a = in[i];
            const int32_t b = in[i + 1 < inCount ? i + 1 : 0];
            const int32_t da = RefPlaneDistance(vertices[a], plane);
            const int32_t db = RefPlaneDistance(vertices[b], plane);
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

    void ClipTriangles() {
        const int32_t batchCodes = BatchOutcodes();
        if (batchCodes == 0) return;
        const int32_t startCount = indexCount;
        for (int32_t pos = 0; pos + 3 <= startCount; pos += 3) {
            int32_t polygon[2][kMaxPolygon] = {{indices[pos], indices[pos + 1], indices[pos + 2]}};
            if (polygon[0][0] < 0) continue;
            if ((RefOutcode(vertices[polygon[0][0]]) | RefOutcode(vertices[polygon[0][1]]) |
                 RefOutcode(vertices[polygon[0][2]])) == 0) {
                continue;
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

    void ClipLines() {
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
                const int32_t d0 = RefPlaneDistance(vertices[p0], plane);
                const int32_t d1 = RefPlaneDistance(vertices[p1], plane);
                if (d0 < 0 && d1 < 0) {
                    dropped = true;
                    break;
                }
                if (d0 < 0) t0 = std::max(t0, RefClipParameter(d0, WrapSub(d0, d1)));
                if (d1 < 0) t1 = std::max(t1, RefClipParameter(d1, WrapSub(d1, d0)));
                if (static_cast<int64_t>(t0) + t1 > 0xFFFFFF) dropped = true;
            }
            if (dropped) continue;
            const int32_t first = RefOutcode(vertices[p0]) != 0 ? InterpolateVertex(t0, p0, p1) : p0;
            const int32_t second = RefOutcode(vertices[p1]) != 0 ? InterpolateVertex(t1, p1, p0) : p1;
            if (first < 0 || second < 0) continue;
            indices[pos] = first;
            indices[pos + 1] = second;
        }
    }

    void RejectOutsidePoints() {
        if (BatchOutcodes() == 0) return;
        for (int32_t pos = 0; pos < indexCount; ++pos) {
            if (indices[pos] >= 0 && RefOutcode(vertices[indices[pos]]) != 0) indices[pos] = -1;
        }
    }

    void ProjectVertices() {
        bool done[kMaxRecords];
        std::fill(done, done + vertexCount, false);
        for (int32_t pos = 0; pos < indexCount; ++pos) {
            const int32_t record = indices[pos];
            if (record < 0 || done[record]) continue;
            done[record] = true;
            PipelineVertex& v = vertices[record];
            const int32_t inverse = FixedReciprocal(v.w);
            const int32_t x = FixedMul(v.x, inverse);
            const int32_t y = FixedMul(v.y, inverse);
            const int32_t z = FixedMul(v.z, inverse);
            v.x = WrapAdd(centreX, WrapMul(halfWidth, x)) >> 12;
            v.y = WrapSub(centreY, WrapMul(halfHeight, y)) >> 12;
            v.z = WrapAdd(depthCentre, FixedMul(z, depthHalf));
        }
    }

    void FlushTriangles() {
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
                if (cullMode != 1) rasterizer->DrawTriangle(p0, p1, p2);
            } else if (cullMode != 2) {
                rasterizer->DrawTriangle(p2, p1, p0);
            }
        }
        vertexCount = 0;
        indexCount = 0;
    }

    void FlushLines() {
        ClipLines();
        ProjectVertices();
        for (int32_t pos = 0; pos + 2 <= indexCount; pos += 2) {
            if (indices[pos] < 0) continue;
            rasterizer->DrawLine(&vertices[indices[pos]], &vertices[indices[pos + 1]]);
        }
        vertexCount = 0;
        indexCount = 0;
    }

    void FlushPoints() {
        RejectOutsidePoints();
        ProjectVertices();
        for (int32_t pos = 0; pos < indexCount; ++pos) {
            if (indices[pos] >= 0) rasterizer->DrawPoint(&vertices[indices[pos]]);
        }
        vertexCount = 0;
        indexCount = 0;
    }

    int32_t transform[16] = {};
    int32_t lightDirection[3] = {};
    const uint8_t* base = nullptr;
    int32_t stride = 0;
    int32_t primitive = 0;
    PipelineVertex vertices[kMaxRecords];
    int32_t vertexCount = 0;
    int32_t indices[kMaxIndices];
    int32_t indexCount = 0;
    int32_t centreX = 0;
    int32_t centreY = 0;
    int32_t halfWidth = 0;
    int32_t halfHeight = 0;
    int32_t depthHalf = 0x1FFFFFFF;
    int32_t depthCentre = 0x1FFFFFFF;
    int32_t cullMode = 2;
    swr::IRasterizer* rasterizer;
};

// ---- Random scenes. ----

// Every call the rasterizer receives: the records handed over, by their
// number in the batch and their values (x, y, z, w and the mode's
// varyings), and the source triangle the call came from.
struct Call {
    int32_t source;
    std::vector<int32_t> records;
    std::vector<int32_t> values;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& c) {
    out << "[source " << c.source << ", records";
    for (int32_t r : c.records) out << " " << r;
    out << ":";
    for (int32_t v : c.values) out << " " << v;
    return out << "]";
}

class RecordingRasterizer final : public swr::IRasterizer {
public:
    int32_t GetVaryingCount() override { return varyingCount; }
    void SetClipRect(int32_t, int32_t, int32_t, int32_t) override {}
    void DrawTriangle(const PipelineVertex* p0, const PipelineVertex* p1, const PipelineVertex* p2) override {
        Record({p0, p1, p2});
    }
    void DrawLine(const PipelineVertex* p0, const PipelineVertex* p1) override { Record({p0, p1}); }
    void DrawPoint(const PipelineVertex* p0) override { Record({p0}); }

    int32_t varyingCount = 0;
    int32_t source = 0;
    const PipelineVertex* records = nullptr;  // the pipeline's first record
    std::vector<Call> calls;

private:
    void Record(std::initializer_list<const PipelineVertex*> corners) {
        Call call{source, {}, {}};
        for (const PipelineVertex* p : corners) {
            call.records.push_back(static_cast<int32_t>(p - records));
            call.values.insert(call.values.end(), {p->x, p->y, p->z, p->w});
            call.values.insert(call.values.end(), p->varyings, p->varyings + varyingCount);
        }
        calls.push_back(std::move(call));
    }
};

using Rng = std::mt19937;

int32_t Uniform(Rng& rng, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
double Real(Rng& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
int32_t Fixed(double value) { return static_cast<int32_t>(value * 65536.0); }

// A transform of one of the kinds the engine builds, or an arbitrary one
// that gives any sign of w.
void RandomTransform(Rng& rng, int32_t* out) {
    int32_t projection[16];
    int32_t view[16];
    switch (Uniform(rng, 0, 5)) {
        case 0: {  // 2D pixels: identity view
            const int32_t w = Uniform(rng, 1, 400), h = Uniform(rng, 1, 300);
            MakeOrthoMatrix(out, 0, w << 16, h << 16, 0, -kFixedOne, kFixedOne);
            return;
        }
        case 1: {  // perspective, identity view, sometimes with one more coefficient
            MakePerspectiveMatrix(out, Fixed(Real(rng, 20, 120)), Fixed(Real(rng, 0.5, 2)), Fixed(Real(rng, 0.05, 2)),
                                  Fixed(Real(rng, 5, 200)));
            const int32_t offDiagonal[] = {1, 2, 4, 6, 8, 9, 12, 13};
            if (Uniform(rng, 0, 1)) out[offDiagonal[Uniform(rng, 0, 7)]] = Fixed(Real(rng, -0.5, 0.5));
            return;
        }
        case 2:
        case 3: {  // perspective camera looking around
            MakePerspectiveMatrix(projection, Fixed(Real(rng, 20, 120)), Fixed(Real(rng, 0.5, 2)),
                                  Fixed(Real(rng, 0.05, 2)), Fixed(Real(rng, 5, 200)));
            const int32_t eye[3] = {Fixed(Real(rng, -3, 3)), Fixed(Real(rng, -3, 3)), Fixed(Real(rng, -3, 3))};
            const int32_t centre[3] = {Fixed(Real(rng, -3, 3)), Fixed(Real(rng, -3, 3)), Fixed(Real(rng, -8, -4))};
            const int32_t up[3] = {Fixed(Real(rng, -0.3, 0.3)), kFixedOne, Fixed(Real(rng, -0.3, 0.3))};
            MakeLookAtMatrix(view, eye, centre, up);
            MultiplyMatrices(out, projection, view);
            return;
        }
        case 4: {  // perspective, the view turned about its axis and moved
            MakePerspectiveMatrix(projection, Fixed(Real(rng, 20, 120)), Fixed(Real(rng, 0.5, 2)),
                                  Fixed(Real(rng, 0.05, 2)), Fixed(Real(rng, 5, 200)));
            const double turn = Real(rng, -3.2, 3.2);
            const int32_t c = Fixed(std::cos(turn)), s = Fixed(std::sin(turn));
            const int32_t turned[16] = {c, -s, 0, Fixed(Real(rng, -2, 2)), s, c, 0, Fixed(Real(rng, -2, 2)),
                                        0, 0, kFixedOne, Fixed(Real(rng, -2, 0)), 0, 0, 0, kFixedOne};
            MultiplyMatrices(out, projection, turned);
            return;
        }
        default:  // anything
            for (int i = 0; i < 16; ++i) out[i] = Fixed(Real(rng, -2, 2));
            return;
    }
}

GlVertex RandomVertex(Rng& rng, double scale) {
    GlVertex v;
    v.x = Fixed(Real(rng, -scale, scale));
    v.y = Fixed(Real(rng, -scale, scale));
    v.z = Fixed(Real(rng, -scale * 2, scale * 0.5));
    v.nx = Fixed(Real(rng, -1, 1));
    v.ny = Fixed(Real(rng, -1, 1));
    v.nz = Fixed(Real(rng, -1, 1));
    v.r = Uniform(rng, 0, kFixedOne);
    v.g = Uniform(rng, 0, kFixedOne);
    v.b = Uniform(rng, 0, kFixedOne);
    v.u = Uniform(rng, -2 * kFixedOne, 2 * kFixedOne);
    v.v = Uniform(rng, -2 * kFixedOne, 2 * kFixedOne);
    return v;
}

// Triangles of every sort the pipeline must treat alike: ordinary, tiny,
// slivers, collinear, with repeated corners, on and across the near plane
// and the eye's plane, far beyond the view, very far and very near.
std::vector<GlVertex> RandomTriangles(Rng& rng, int32_t count) {
    std::vector<GlVertex> vertices;
    const double scale = Real(rng, 0.5, 6);
    for (int32_t t = 0; t < count; ++t) {
        GlVertex a = RandomVertex(rng, scale);
        GlVertex b = a, c = a;
        const double size = std::pow(10.0, Real(rng, -4, 1));
        const auto nudge = [&](GlVertex& v, double s) {
            v.x = WrapAdd(v.x, Fixed(Real(rng, -s, s)));
            v.y = WrapAdd(v.y, Fixed(Real(rng, -s, s)));
            v.z = WrapAdd(v.z, Fixed(Real(rng, -s, s)));
            v.r = Uniform(rng, 0, kFixedOne);
            v.u = Uniform(rng, -kFixedOne, kFixedOne);
        };
        nudge(b, size);
        nudge(c, size);
        // Moves the whole triangle along the rays from the eye: w far up or
        // down, around the ends of the range where the clip-space cull decides.
        const auto scaleAll = [&](double factor) {
            for (GlVertex* v : {&a, &b, &c}) {
                v->x = Fixed(v->x / 65536.0 * factor);
                v->y = Fixed(v->y / 65536.0 * factor);
                v->z = Fixed(v->z / 65536.0 * factor);
            }
        };
        switch (Uniform(rng, 0, 11)) {
            case 0: b = a; break;  // two corners alike
            case 1:                // collinear: c halfway between a and b
                c.x = a.x / 2 + b.x / 2;
                c.y = a.y / 2 + b.y / 2;
                c.z = a.z / 2 + b.z / 2;
                break;
            case 2: c.x = b.x + (b.x - a.x) / 1000; break;  // a sliver
            case 3: a = RandomVertex(rng, scale * 100); break;  // one corner far out
            case 4:  // corners around the eye's plane and behind it
                a.z = Fixed(Real(rng, -0.2, 0.2));
                b.z = Fixed(Real(rng, -0.5, 0.5));
                break;
            case 5: a.x = a.y = a.z = 0; break;  // at the eye
            case 6: scaleAll(Real(rng, 20, 400)); break;  // far: w around 2^24 and past it
            case 7: scaleAll(Real(rng, 0.001, 0.02)); break;  // near the eye: w around 2^8
            default: break;
        }
        vertices.insert(vertices.end(), {a, b, c});
    }
    return vertices;
}

struct Scene {
    RenderMode mode;
    int32_t cullMode;
    std::vector<GlVertex> vertices;
};

// Sets up the live pipeline (and the rasterizer's varying count) for a
// random scene.
Scene RandomScene(Rng& rng, GeometryPipeline& pipeline, RecordingRasterizer& rasterizer, int32_t triangles) {
    Scene scene;
    scene.mode = static_cast<RenderMode>(Uniform(rng, 0, kRenderModeCount - 1));
    scene.cullMode = Uniform(rng, 0, 2);
    scene.vertices = RandomTriangles(rng, triangles);
    RandomTransform(rng, pipeline.transform);
    for (int32_t& l : pipeline.lightDirection) l = Fixed(Real(rng, -1, 1));
    if (Uniform(rng, 0, 4) == 0) {
        pipeline.SetViewport(Uniform(rng, -50, 50), Uniform(rng, -50, 50), Uniform(rng, 0, 2000), Uniform(rng, 0, 2000));
    } else {
        pipeline.SetViewport(0, 0, Uniform(rng, 1, 400), Uniform(rng, 1, 300));
    }
    pipeline.SetCullMode(scene.cullMode);
    pipeline.SetVertexProcessor(scene.mode);
    pipeline.SetAttribArray(0, sizeof(GlVertex), scene.vertices.data());
    rasterizer.varyingCount = VaryingCount(scene.mode);
    return scene;
}

constexpr int32_t kTriangles = 0, kLines = 1, kPoints = 2;
// A display list's draw: the whole index list in one call, which treats
// each triangle as its own batch.
constexpr int32_t kTriangleList = 3;

// A list's indices over 3 x `triangles` vertices: mostly each triangle's own
// three corners; some made of two vertices 16 apart (one shading-cache
// entry), repeated in every pattern; a few naming no vertex.
std::vector<int32_t> RandomIndices(Rng& rng, int32_t triangles) {
    const int32_t vertexCount = 3 * triangles;
    std::vector<int32_t> indices;
    for (int32_t t = 0; t < triangles; ++t) {
        int32_t k[3] = {3 * t, 3 * t + 1, 3 * t + 2};
        switch (Uniform(rng, 0, 5)) {
            case 0:
            case 1: {
                const int32_t pair[2] = {3 * t, (3 * t + 16) % vertexCount};
                for (int32_t& n : k) n = pair[Uniform(rng, 0, 1)];
                break;
            }
            case 2:
                if (Uniform(rng, 0, 3) == 0) k[Uniform(rng, 0, 2)] = Uniform(rng, 0, 1) ? -1 : vertexCount;
                break;
            default: break;
        }
        indices.insert(indices.end(), std::begin(k), std::end(k));
    }
    return indices;
}

// The list's triangles one to a call; with a vertex count, only those that
// name its vertices.
std::vector<std::vector<int32_t>> OnePerCall(const std::vector<int32_t>& indices, uint32_t vertexCount = UINT32_MAX) {
    std::vector<std::vector<int32_t>> calls;
    for (size_t t = 0; t + 3 <= indices.size(); t += 3) {
        const std::vector<int32_t> triangle(indices.begin() + static_cast<ptrdiff_t>(t),
                                            indices.begin() + static_cast<ptrdiff_t>(t) + 3);
        if (std::all_of(triangle.begin(), triangle.end(), [&](int32_t k) { return static_cast<uint32_t>(k) < vertexCount; })) {
            calls.push_back(triangle);
        }
    }
    return calls;
}

class PipelineEquivalenceTest : public EngineTest {
protected:
    // Draws through both pipelines and compares every call. The reference
    // draws a list triangle by triangle, skipping triangles that name no
    // vertex, as a list draw always did.
    void Compare(const Scene& scene, int32_t kind, const std::vector<std::vector<int32_t>>& calls, int32_t round) {
        reference.CopySettings(live);
        ours.calls.clear();
        theirs.calls.clear();
        const auto vertexCount = static_cast<uint32_t>(scene.vertices.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            ours.source = theirs.source = static_cast<int32_t>(i);
            const int32_t n = static_cast<int32_t>(calls[i].size());
            const int32_t* numbers = calls[i].data();
            switch (kind) {
                case kTriangles: live.DrawTriangles(n, numbers); break;
                case kLines: live.DrawLines(n, numbers); break;
                case kPoints: live.DrawPoints(n, numbers); break;
                default: {
                    // A call whose triples all name three different vertices
                    // also goes as a checked list, the way a recorded one does.
                    bool checked = true;
                    for (int32_t pos = 0; pos + 3 <= n; pos += 3) {
                        const int32_t* t = &numbers[pos];
                        checked = checked && static_cast<uint32_t>(t[0]) < vertexCount &&
                                  static_cast<uint32_t>(t[1]) < vertexCount &&
                                  static_cast<uint32_t>(t[2]) < vertexCount && t[0] != t[1] && t[1] != t[2] &&
                                  t[0] != t[2];
                    }
                    live.DrawTriangleList(n, numbers, static_cast<int32_t>(vertexCount), checked);
                    break;
                }
            }
            if (kind != kTriangleList) {
                reference.Draw(scene.mode, kind, n, numbers);
                continue;
            }
            for (int32_t pos = 0; pos + 3 <= n; pos += 3) {
                const int32_t* t = &numbers[pos];
                if (static_cast<uint32_t>(t[0]) < vertexCount && static_cast<uint32_t>(t[1]) < vertexCount &&
                    static_cast<uint32_t>(t[2]) < vertexCount) {
                    reference.Draw(scene.mode, kTriangles, 3, t);
                }
            }
        }
        ASSERT_EQ(ours.calls, theirs.calls) << "round " << round;
    }

    // A random list of 48 triangles over the scene drawn whole, then each
    // triangle as a list of its own so that every call is known by the
    // triangle it came from; returns how many calls each triangle made.
    std::vector<int32_t> CompareListDraws(Rng& rng, const Scene& scene, int32_t round) {
        const std::vector<int32_t> indices = RandomIndices(rng, 48);
        Compare(scene, kTriangleList, {indices}, round);
        const std::vector<std::vector<int32_t>> single = OnePerCall(indices);
        Compare(scene, kTriangleList, single, round);
        std::vector<int32_t> perSource(single.size());
        for (const Call& c : theirs.calls) ++perSource[static_cast<size_t>(c.source)];
        return perSource;
    }

    void SetUp() override {
        EngineTest::SetUp();
        ours.records = live.vertices;
        theirs.records = reference.FirstRecord();
    }

    RecordingRasterizer ours;
    RecordingRasterizer theirs;
    GeometryPipeline live{&ours};
    ReferencePipeline reference{&theirs};
};

TEST_F(PipelineEquivalenceTest, ListDrawsCullAndDrawTheSameTriangles) {
    Rng rng(20240611);
    int64_t drawn = 0, culled = 0, cut = 0;
    for (int32_t round = 0; round < 2000; ++round) {
        const Scene scene = RandomScene(rng, live, ours, 48);
        theirs.varyingCount = ours.varyingCount;
        // The culled triangles are those with no call at all.
        for (int32_t n : CompareListDraws(rng, scene, round)) {
            drawn += n > 0;
            culled += n == 0;
            cut += n > 1;
        }
    }
    // The rounds reach every outcome.
    EXPECT_GT(drawn, 10000);
    EXPECT_GT(culled, 10000);
    EXPECT_GT(cut, 1000);
}

// Triangles whose corners are placed in clip space itself: a transform
// that passes x and y through and takes w from the vertex's z puts them
// exactly on a plane, a unit to either side of it, at w near 0 or
// negative, or at coordinates near the ends of the 32-bit range. Its depth
// row sets z to a multiple of w (on a depth plane or not), or to 0. Every
// other round culls through a viewport the clip-space winding covers, so
// that the fans of the polygons cut from such corners meet its proofs.
TEST_F(PipelineEquivalenceTest, CornersOnAndAroundThePlanesAlike) {
    Rng rng(8086);
    int64_t cut = 0;
    for (int32_t round = 0; round < 600; ++round) {
        Scene scene = RandomScene(rng, live, ours, 48);
        theirs.varyingCount = ours.varyingCount;
        if (round % 2 == 1) {
            live.SetViewport(Uniform(rng, -50, 50), Uniform(rng, -50, 50), Uniform(rng, 32, 1024), Uniform(rng, 32, 1024));
            live.SetCullMode(Uniform(rng, 1, 2));
        }
        const int32_t depthFactor[] = {kFixedOne, -kFixedOne, kFixedOne / 2, 2 * kFixedOne, 0};
        const int32_t passThrough[16] = {kFixedOne, 0, 0, 0, 0, kFixedOne, 0, 0,
                                         0, 0, depthFactor[Uniform(rng, 0, 4)], 0, 0, 0, kFixedOne, 0};
        std::copy(std::begin(passThrough), std::end(passThrough), live.transform);
        const auto pickW = [&]() -> int32_t {
            const int32_t ws[] = {0, 1, -1, 2, 255, 256, kFixedOne, -kFixedOne, 1 << 24, 1 << 30, INT32_MAX, INT32_MIN};
            return Uniform(rng, 0, 2) == 0 ? Uniform(rng, 1, 1 << 22) : ws[Uniform(rng, 0, 11)];
        };
        const auto pickCoordinate = [&](int32_t w) -> int32_t {
            switch (Uniform(rng, 0, 6)) {
                case 0: return w;  // on a plane
                case 1: return WrapSub(0, w);
                case 2: return WrapAdd(w, Uniform(rng, -1, 1));  // a unit off it
                case 3: return WrapSub(Uniform(rng, -1, 1), w);
                case 4: return Uniform(rng, 0, 1) ? INT32_MAX - Uniform(rng, 0, 3) : INT32_MIN + Uniform(rng, 0, 3);
                default: return static_cast<int32_t>(Real(rng, -2, 2) * w);
            }
        };
        for (size_t i = 0; i < scene.vertices.size(); ++i) {
            GlVertex& v = scene.vertices[i];
            // Mostly corners that share a w, so that edges lie along the planes.
            const int32_t w = i % 3 == 0 || Uniform(rng, 0, 1) ? pickW() : scene.vertices[i - 1].z;
            v.x = pickCoordinate(w);
            v.y = pickCoordinate(w);
            v.z = w;
        }
        const std::vector<int32_t> perSource = CompareListDraws(rng, scene, round);
        cut += std::count_if(perSource.begin(), perSource.end(), [](int32_t n) { return n > 1; });
    }
    EXPECT_GT(cut, 1000);  // clipping happens, not only whole or nothing
}

// Triangles cut by one plane, which the list clipper may drop from the
// triangle alone: corners on, a unit or two off and far outside the plane,
// slivers, w near the ends of the range the clip-space proofs cover, through
// viewports they cover and both cull modes. x and y pass through and w is
// the vertex's z; for a cut by a depth plane, z is 2 w less a constant or
// its negation, so that the plane's distance falls with w.
TEST_F(PipelineEquivalenceTest, TrianglesCutByOnePlaneAlike) {
    Rng rng(1618);
    int64_t cut = 0, culled = 0;
    for (int32_t round = 0; round < 600; ++round) {
        Scene scene = RandomScene(rng, live, ours, 48);
        theirs.varyingCount = ours.varyingCount;
        live.SetViewport(Uniform(rng, -50, 50), Uniform(rng, -50, 50), Uniform(rng, 32, 1024), Uniform(rng, 32, 1024));
        live.SetCullMode(Uniform(rng, 1, 2));
        const int32_t plane = Uniform(rng, 0, 5);
        const int32_t depthFlip = plane == 5 ? -1 : 1;  // cutting the -z plane or the +z one
        // Where a depth plane cuts: w above the edge lies outside.
        const double edge = std::exp(Real(rng, std::log(300.0), std::log(1 << 24)));
        const bool depthCut = plane >= 4;
        int32_t transform[16] = {kFixedOne, 0, 0, 0, 0, kFixedOne, 0, 0, 0, 0, 0, 0, 0, 0, kFixedOne, 0};
        if (depthCut) {
            transform[10] = 2 * depthFlip * kFixedOne;
            transform[11] = static_cast<int32_t>(-depthFlip * edge);
        }
        std::copy(std::begin(transform), std::end(transform), live.transform);
        const auto nearPlane = [&]() -> double {  // where a corner lies, 1 on the plane
            switch (Uniform(rng, 0, 4)) {
                case 0: return 1 + Real(rng, -1, 1) * std::pow(2.0, -Uniform(rng, 6, 20));
                case 1: return 1 + std::exp(Real(rng, std::log(1e-3), std::log(50.0)));
                default: return 1 + Real(rng, -0.5, 0.5);
            }
        };
        for (size_t i = 0; i < scene.vertices.size(); i += 3) {
            const double w = std::exp(Real(rng, std::log(200.0), std::log(double{1 << 24})));
            const double spread = Uniform(rng, 0, 1) ? std::exp(Real(rng, std::log(1e-4), std::log(0.5))) : 0.0;
            for (size_t k = i; k < i + 3; ++k) {
                GlVertex& v = scene.vertices[k];
                const double cw = depthCut ? edge * nearPlane() : w * (1 + Real(rng, -spread, spread));
                double coordinates[2] = {Real(rng, -1, 1) * cw, Real(rng, -1, 1) * cw};
                if (!depthCut) coordinates[plane >> 2 ? 0 : plane >> 1] = ((plane & 1) ? -1 : 1) * nearPlane() * cw;
                v.x = static_cast<int32_t>(std::clamp(coordinates[0], -2147483648.0, 2147483647.0));
                v.y = static_cast<int32_t>(std::clamp(coordinates[1], -2147483648.0, 2147483647.0));
                v.z = static_cast<int32_t>(std::min(cw, 2147483647.0));
                if (!depthCut && Uniform(rng, 0, 5) == 0) {  // on the plane, or a unit or two off it
                    int32_t& c = plane >> 1 ? v.y : v.x;
                    c = WrapAdd((plane & 1) ? WrapSub(0, v.z) : v.z, Uniform(rng, -2, 2));
                }
            }
            if (Uniform(rng, 0, 4) == 0) {  // a sliver: the last corner nearly on the line through the others
                GlVertex& a = scene.vertices[i];
                GlVertex& b = scene.vertices[i + 1];
                GlVertex& c = scene.vertices[i + 2];
                const double t = Real(rng, 0.1, 0.9);
                c.x = static_cast<int32_t>(a.x + t * (static_cast<double>(b.x) - a.x)) + Uniform(rng, -3, 3);
                c.y = static_cast<int32_t>(a.y + t * (static_cast<double>(b.y) - a.y)) + Uniform(rng, -3, 3);
                c.z = static_cast<int32_t>(a.z + t * (static_cast<double>(b.z) - a.z));
            }
        }
        for (int32_t n : CompareListDraws(rng, scene, round)) {
            cut += n > 1;
            culled += n == 0;
        }
    }
    EXPECT_GT(cut, 1000);
    EXPECT_GT(culled, 5000);
}

TEST_F(PipelineEquivalenceTest, OneTriangleACallAlike) {
    Rng rng(99);
    for (int32_t round = 0; round < 500; ++round) {
        const Scene scene = RandomScene(rng, live, ours, 48);
        theirs.varyingCount = ours.varyingCount;
        Compare(scene, kTriangles, OnePerCall(RandomIndices(rng, 48), 3 * 48), round);
    }
}

TEST_F(PipelineEquivalenceTest, LargeBatchesWithSharedVerticesAlike) {
    Rng rng(77);
    for (int32_t round = 0; round < 150; ++round) {
        const Scene scene = RandomScene(rng, live, ours, 40);
        theirs.varyingCount = ours.varyingCount;
        // Vertex numbers from a small pool, so the shading cache hits and
        // misses; batches fill and flush at 96 and grow by clipping.
        std::vector<std::vector<int32_t>> calls(3);
        for (auto& numbers : calls) {
            const int32_t pool = Uniform(rng, 3, 120);
            const int32_t count = 3 * Uniform(rng, 1, 100) + Uniform(rng, 0, 2);
            for (int32_t i = 0; i < count; ++i) numbers.push_back(Uniform(rng, 0, pool - 1));
        }
        Compare(scene, kTriangles, calls, round);
    }
}

TEST_F(PipelineEquivalenceTest, LinesAndPointsAlike) {
    Rng rng(5);
    for (int32_t round = 0; round < 150; ++round) {
        const Scene scene = RandomScene(rng, live, ours, 40);
        theirs.varyingCount = ours.varyingCount;
        for (int32_t kind : {kLines, kPoints}) {
            std::vector<std::vector<int32_t>> calls(2);
            for (auto& numbers : calls) {
                const int32_t count = Uniform(rng, 1, 150);
                for (int32_t i = 0; i < count; ++i) numbers.push_back(Uniform(rng, 0, 119));
            }
            Compare(scene, kind, calls, round);
        }
    }
}

using PipelineFrames = EngineTest;

// Whole frames through the real scan converter: display lists drawn by the
// front end, against the same lists fed to the reference triangle by
// triangle as a list draw does.
TEST_F(PipelineFrames, RandomListsDrawTheSameFrames) {
    constexpr int32_t kWidth = 96, kHeight = 64;
    std::vector<uint16_t> color(kWidth * kHeight), depth(kWidth * kHeight);
    std::vector<uint16_t> texture(8 * 8);
    Rng rng(424242);
    for (uint16_t& t : texture) t = static_cast<uint16_t>(Uniform(rng, 0, 0xFFFF));
    GlReset(color.data(), depth.data(), kWidth, kHeight);
    ReferencePipeline reference(&gSoftGl.rasterizer);
    int64_t pixels = 0;
    for (int32_t round = 0; round < 150; ++round) {
        GlBindTexture(Uniform(rng, 0, 1) ? texture.data() : nullptr, 8, 8);
        GlSetDepthTest(Uniform(rng, 0, 1));
        GlCullFace(std::array<int32_t, 3>{kGlFront, kGlBack, 0}[static_cast<size_t>(Uniform(rng, 0, 2))]);
        GlViewport(Uniform(rng, -8, 8), Uniform(rng, -8, 8), Uniform(rng, 40, kWidth), Uniform(rng, 30, kHeight));
        RandomTransform(rng, gSoftGl.projection);
        gSoftGl.stackDepth = 0;
        GlLoadIdentity();

        // x y z, nx ny nz, u v, r g b a per vertex.
        const std::vector<GlVertex> corners = RandomTriangles(rng, 200);
        std::vector<float> data;
        for (const GlVertex& v : corners) {
            data.insert(data.end(), {v.x / 65536.0f, v.y / 65536.0f, v.z / 65536.0f, 0, 0, 1, v.u / 65536.0f,
                                     v.v / 65536.0f, v.r / 65536.0f, v.g / 65536.0f, v.b / 65536.0f, 1});
        }
        const int32_t list = GlGenLists(1);
        GlNewList(list);
        GlDrawVertexArray(kGlTriangles, static_cast<int32_t>(corners.size()), data.data(), 1, 1, 1, Uniform(rng, 0, 1), 1);
        GlEndList();

        std::fill(color.begin(), color.end(), 0x0841);
        std::fill(depth.begin(), depth.end(), 0xFFFF);
        GlCallLists(list, 1);
        const std::vector<uint16_t> ourColor = color, ourDepth = depth;

        // The list draw left its mode installed and its transform set.
        const DisplayList& drawn = gSoftGl.lists[list];
        reference.CopySettings(gSoftGl.pipeline);
        std::fill(color.begin(), color.end(), 0x0841);
        std::fill(depth.begin(), depth.end(), 0xFFFF);
        for (int32_t pos = 0; pos + 3 <= drawn.indices.count; pos += 3) {
            reference.Draw(drawn.SelectRenderMode(), kTriangles, 3, &drawn.indices[pos]);
        }
        ASSERT_EQ(ourColor, color) << "round " << round;
        ASSERT_EQ(ourDepth, depth) << "round " << round;
        pixels += std::count_if(color.begin(), color.end(), [](uint16_t p) { return p != 0x0841; });
    }
    EXPECT_GT(pixels, 150 * kWidth * kHeight / 10);  // the frames are not empty
}

}  // namespace
