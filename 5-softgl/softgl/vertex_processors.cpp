// The vertex processors: per vertex the transform and the mode's varyings
// into a record of the batch, and the display list's walk that takes the
// usual triangle through locals.
#include "softgl/geometry_pipeline.h"


#include "softgl/geometry_steps.h"

using namespace geometry_steps;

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
    shadingCache.Forget();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = vertexNumbers[i];
        int32_t record = shadingCache.Find(k);
        if (record < 0) {
            record = ShadeVertex<kTex, kColor, kLit>(Attrib(k));
            shadingCache.Remember(k, record);
        }
        indices[indexCount++] = record;
        if (indexCount >= limit) {
            Flush();
            shadingCache.Forget();
        }
    }
    Flush();
}

// Each triangle as ProcessVertices(3, triangle) treats it, in order. The
// usual triangle, three different vertices arriving at an empty batch, goes
// by a shorter road with the same records and calls: it is transformed,
// projected and culled in locals, and its records are written only when it
// is drawn or has to be clipped. The transform skips the products its
// shape says are 0.
template <bool kTex, bool kColor, bool kLit>
void GeometryPipeline::ProcessTriangleList(int32_t listCount, const int32_t* list, int32_t listVertices,
                                           bool triplesChecked) {
    clipWinding.SetViewport(centreX, centreY, halfWidth, halfHeight);
    switch (ShapeOf(transform)) {
        case TransformShape::kDiagonal:
            RunTriangleList<kTex, kColor, kLit, TransformShape::kDiagonal>(listCount, list, listVertices,
                                                                           triplesChecked);
            break;
        case TransformShape::kTurnAboutViewAxis:
            RunTriangleList<kTex, kColor, kLit, TransformShape::kTurnAboutViewAxis>(listCount, list, listVertices,
                                                                                    triplesChecked);
            break;
        case TransformShape::kDepthRowsOnZ:
            RunTriangleList<kTex, kColor, kLit, TransformShape::kDepthRowsOnZ>(listCount, list, listVertices,
                                                                               triplesChecked);
            break;
        default:
            RunTriangleList<kTex, kColor, kLit, TransformShape::kFull>(listCount, list, listVertices, triplesChecked);
            break;
    }
}

template <bool kTex, bool kColor, bool kLit, geometry_steps::TransformShape kShape>
void GeometryPipeline::RunTriangleList(int32_t listCount, const int32_t* list, int32_t listVertices,
                                       bool triplesChecked) {
    const uint32_t limit = static_cast<uint32_t>(listVertices);
    const WideTransform wide(transform);
    const auto* const base = static_cast<const uint8_t*>(attribs[0].base);
    const intptr_t stride = attribs[0].stride;
    const auto vertex = [base, stride](int32_t k) -> const GlVertex& {
        return *reinterpret_cast<const GlVertex*>(base + static_cast<intptr_t>(k) * stride);
    };
    // The rasterizer's varying count stays what its mode makes it while a
    // list draws.
    const int32_t varyingCount = RasterizerVaryingCount();
    const bool clipsInLocals = varyingCount <= VaryingCount(MakeRenderMode(kTex, kColor, kLit, false));
    // So does the cull mode.
    const int32_t culledSign = CulledSign();
    // A batch begun from outside takes the list's first triangle in; the
    // plain road ends with a flush, and the locals leave the batch empty.
    bool batchOpen = vertexCount != 0 || indexCount != 0;
    for (int32_t pos = 0; pos + 3 <= listCount; pos += 3) {
        const int32_t* t = &list[pos];
        if (!triplesChecked && TripleOutOfRange(t, limit)) continue;
        // A repeated vertex number meets the shading cache: the plain road.
        if ((!triplesChecked && TripleRepeatsVertex(t)) || batchOpen) {
            ProcessVertices<kTex, kColor, kLit>(3, t);
            batchOpen = false;
            continue;
        }
        Begin();
        const GlVertex* in[3] = {&vertex(t[0]), &vertex(t[1]), &vertex(t[2])};
        // Room beyond the three for the corners a clip makes.
        ClipPosition c[kMaxClipCorners];
        c[0] = wide.Apply<kShape>(*in[0]);
        c[1] = wide.Apply<kShape>(*in[1]);
        c[2] = wide.Apply<kShape>(*in[2]);
        if ((OutsideSign(c[0]) | OutsideSign(c[1]) | OutsideSign(c[2])) < 0) {  // the batch ProcessVertices makes, clipped
            if (clipsInLocals) {
                ClipInLocals<kTex, kColor, kLit>(in, c, varyingCount);
            } else {  // a rasterizer that wants varyings this mode leaves unwritten
                ProcessVertices<kTex, kColor, kLit>(3, t);
            }
            continue;
        }
        // A face its clip coordinates prove culled goes unprojected.
        if (culledSign != 0 && clipWinding.Sign<true>(c[0], c[1], c[2]) == culledSign) continue;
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
