// The display list's clipper: one triangle of a list cut and drawn in
// locals, giving the rasterizer what the batch clipper and the flush would.
#include "softgl/geometry_pipeline.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "softgl/geometry_steps.h"

using namespace geometry_steps;

// What ClipTriangles and FlushTriangles do with a batch of the one triangle
// of the corners `c`, which lie outside some plane, in locals: the corners
// made on the way get the record numbers the clipper gives them (3, 4, ...
// in the order it makes them), and records are written only for a fan
// triangle that is drawn. The planes are found here rather than by the
// caller, which then keeps nothing of its inside test. The corners are
// read where the caller wrote them, and the made ones written after them:
// a copy would read them back whole, before their parts were stored.
template <bool kTex, bool kColor, bool kLit>
void GeometryPipeline::ClipInLocals(const GlVertex* const* in, ClipPosition* position, int32_t varyingCount) {
    const ClipPosition* const c = position;
    const int32_t planes = Outcode(c[0], c[1], c[2]);
    // By record number: a made corner's t and the records it lies between.
    PendingLerp lerp[kMaxClipCorners];
    // kProjectedXY once projected, kVaryingsMade once its varyings are made;
    // cleared as each corner is made.
    uint8_t done[kMaxClipCorners];
    done[0] = done[1] = done[2] = 0;
    int32_t corners = 3;
    const auto make = [&](int32_t t, int32_t from, int32_t to) {
        const ClipPosition& a = position[from];
        const ClipPosition& b = position[to];
        position[corners] = {Lerp(t, a.x, b.x), Lerp(t, a.y, b.y), Lerp(t, a.z, b.z), Lerp(t, a.w, b.w)};
        lerp[corners] = {t, from, to};
        done[corners] = 0;
        return corners++;
    };
    int32_t polygons[2][kMaxPolygon];
    int32_t* polygon = polygons[0];
    int32_t* next = polygons[1];
    // The first plane cuts the triangle itself. With no corner on the plane
    // its cut depends only on which corners lie outside, so what ClipStep
    // would make is read from a table: the same corners in the same order,
    // without the branches on the distances, which no pattern in the
    // triangles of a list helps predict.
    const int32_t first = std::countr_zero(static_cast<uint32_t>(planes));
    const int32_t d[3] = {PlaneDistance(c[0], first), PlaneDistance(c[1], first), PlaneDistance(c[2], first)};
    int32_t n;
    // The triangle's corners left after the table's cut (bit k for corner
    // k); 0 when the polygon was made otherwise.
    uint32_t keptByTable = 0;
    const int32_t culledSign = CulledSign();
    // The fans of the table's polygon proven culled (bit k for the fan
    // k + 1); only when no further plane cuts it.
    uint32_t provenCulled = 0;
    if ((d[0] != 0) & (d[1] != 0) & (d[2] != 0)) {
        const uint32_t outside = (static_cast<uint32_t>(d[0]) >> 31) | (static_cast<uint32_t>(d[1]) >> 31) << 1 |
                                 (static_cast<uint32_t>(d[2]) >> 31) << 2;
        if (outside == 7) return;
        keptByTable = ~outside & 7;
        const TriangleCut& cut = kTriangleCuts[outside];
        // Cut by this plane alone, the fans may be proven culled from the
        // triangle itself; when all are, no corner need be made.
        if (culledSign != 0 && (planes & (planes - 1)) == 0) {
            provenCulled = ProvenCulledFans(clipWinding, c, d, cut, keptByTable, culledSign);
            if (provenCulled == cut.AllFans()) return;
        }
        for (const auto& [from, to] : cut.made) {
            make(ClipParameter(d[from], WrapSub(d[from], d[to])), from, to);
        }
        std::copy(cut.polygon, cut.polygon + 4, polygon);
        n = cut.count;
    } else {
        static constexpr int32_t kTriangle[3] = {0, 1, 2};
        n = ClipStep(kTriangle, 3, polygon, [&d](int32_t k) { return d[k]; }, make);
        if (n < 3) return;
    }
    // Any further planes in order, lowest bit first.
    for (uint32_t left = static_cast<uint32_t>(planes) & (static_cast<uint32_t>(planes) - 1); left != 0;
         left &= left - 1) {
        const int32_t plane = std::countr_zero(left);
        const auto distance = [&position, plane](int32_t k) { return PlaneDistance(position[k], plane); };
        const int32_t m = ClipStep(polygon, n, next, distance, make);
        if (m < 3) return;
        n = m;
        std::swap(polygon, next);
        keptByTable = 0;
    }
    // A corner is projected, and its varyings made, when a fan triangle that
    // needs it is not proven culled by its clip coordinates.
    ScreenPosition screen[kMaxClipCorners];
    constexpr uint8_t kVaryingsMade = 4;
    const auto project = [&](int32_t k) -> const ScreenPosition& {
        if ((done[k] & kProjectedXY) == 0) {
            screen[k] = Project(position[k].x, position[k].y, position[k].w);
            done[k] |= kProjectedXY;
        }
        return screen[k];
    };
    // The fans' proofs share one scale, that of the polygon's range of w,
    // and its corners are checked against the sides once. A corner of the
    // triangle's own that is left lies inside every plane (none of its
    // distances is negative, and with w > 0 none can have wrapped).
    ClipSpaceWinding::Scale scale{0, -1};
    if (culledSign != 0) {
        int32_t wMin = INT32_MAX, wMax = INT32_MIN;
        bool withinSides = true;
        const auto take = [&](const ClipPosition& p, bool taken) {
            wMin = std::min(wMin, taken ? p.w : wMin);
            wMax = std::max(wMax, taken ? p.w : wMax);
        };
        if (keptByTable != 0) {  // the usual polygon: corners 3 and 4 made, the rest the triangle's
            for (int32_t k = 0; k < 3; ++k) take(position[k], (keptByTable >> k) & 1);
            take(position[3], true);
            take(position[4], true);
            withinSides = ClipSpaceWinding::WithinSides(position[3]) & ClipSpaceWinding::WithinSides(position[4]);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                const int32_t k = polygon[i];
                take(position[k], true);
                withinSides &= (k < 3) | ClipSpaceWinding::WithinSides(position[k]);
            }
        }
        if (withinSides) scale = clipWinding.ScaleOf(wMin, wMax);
    }
    for (int32_t k = 1; k + 1 < n; ++k) {
        const int32_t r0 = polygon[0], r1 = polygon[k], r2 = polygon[k + 1];
        if ((provenCulled >> (k - 1)) & 1) continue;
        if (culledSign != 0 && clipWinding.Sign(scale, position[r0], position[r1], position[r2]) == culledSign) continue;
        const ScreenPosition& p0 = project(r0);
        const ScreenPosition& p1 = project(r1);
        const ScreenPosition& p2 = project(r2);
        const int32_t s = Winding(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y);
        if (Culled(s)) continue;
        // Drawn (the closures are made here, off the road of the culled). A
        // made corner's varyings come from its ends', made first; records
        // below 3 get the vertex's own.
        const auto makeVaryings = [&](auto& self, int32_t r) -> const int32_t* {
            int32_t* out = vertices[r].varyings;
            if ((done[r] & kVaryingsMade) == 0) {
                done[r] |= kVaryingsMade;
                if (r < 3) {
                    WriteVaryings<kTex, kColor, kLit>(*in[r], out);
                } else {
                    const int32_t* a = self(self, lerp[r].from);
                    const int32_t* b = self(self, lerp[r].to);
                    for (int32_t v = 0; v < varyingCount; ++v) out[v] = Lerp(lerp[r].t, a[v], b[v]);
                }
            }
            return out;
        };
        const auto store = [&](int32_t r) {
            PipelineVertex& out = vertices[r];
            out.x = screen[r].x;
            out.y = screen[r].y;
            out.z = ProjectDepth(position[r].z, screen[r].inverse);
            out.w = position[r].w;
            makeVaryings(makeVaryings, r);
        };
        store(r0);
        store(r1);
        store(r2);
        DrawCounterClockwise(s, r0, r1, r2);
    }
}

#define PRESS_LIST_CLIPPER(tex, color, lit) \
    template void GeometryPipeline::ClipInLocals<tex, color, lit>(const GlVertex* const*, ClipPosition*, int32_t);
PRESS_LIST_CLIPPER(false, false, false)
PRESS_LIST_CLIPPER(false, false, true)
PRESS_LIST_CLIPPER(false, true, false)
PRESS_LIST_CLIPPER(false, true, true)
PRESS_LIST_CLIPPER(true, false, false)
PRESS_LIST_CLIPPER(true, false, true)
PRESS_LIST_CLIPPER(true, true, false)
PRESS_LIST_CLIPPER(true, true, true)
#undef PRESS_LIST_CLIPPER
