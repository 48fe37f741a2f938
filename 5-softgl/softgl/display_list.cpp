/*
 * Turns float vertex arrays into 16.16 vertices and triangle indices, then either draws them at
 * once or stores them in a numbered display list. GlDrawVertexArray always fills gImmediateList
 * first. When no list is being recorded it draws that list; otherwise it copies its arrays and
 * flags into the list GlNewList selected, until GlEndList sets currentList back to -1. Draw
 * installs the render mode in the pipeline and rasterizer, builds the transform and hands the
 * whole index list to the pipeline, along with the triplesChecked result found at recording time.
 */
#include "softgl/display_list.h"

#include <algorithm>
#include <new>

#include "raster/fixed_math.h"
#include "softgl/module_state.h"
#include "softgl/gl_matrices.h"
#include "softgl/soft_gl_state.h"

DisplayList gImmediateList;

// Assigns a default-constructed list, so the flags return to 0 and triplesChecked to false.
void ResetImmediateListState() { gImmediateList = DisplayList(); }

namespace {

// Most vertices one submission may carry: three indices each must fit.
constexpr int32_t kMaxSubmission = (INT32_MAX - 2 * GrowArray<int32_t>::kDefaultGrowStep) / 3;

// A valid number lies in [0, lists.count); a negative number, such as currentList's -1, is never a
// list.
bool IsList(int64_t number) { return number >= 0 && number < gSoftGl.lists.count; }

void AppendTriangle(GrowArray<int32_t>& indices, int32_t a, int32_t b, int32_t c) {
    indices.Append(a);
    indices.Append(b);
    indices.Append(c);
}

// The triangles vertex i closes, by primitive kind.
void AppendTrianglesAt(GrowArray<int32_t>& indices, int32_t primitive, int32_t i) {
    // Vertices 0 and 1 cannot close a triangle in any kind.
    if (i < 2) return;
    switch (primitive) {
        case kGlTriangles:
            if (i % 3 == 2) AppendTriangle(indices, i - 2, i - 1, i);
            break;
        case kGlTriangleFan:
            // With n = 5 this yields (0,1,2), (0,2,3) and (0,3,4), all sharing vertex 0.
            AppendTriangle(indices, 0, i - 1, i);
            break;
        case kGlTriangleStrip:
            // Every other triangle reversed, so that all keep one winding.
            if (i % 2 == 0) {
                AppendTriangle(indices, i - 2, i - 1, i);
            } else {
                // For i = 3 the triangle is (2,1,3) instead of (1,2,3).
                AppendTriangle(indices, i - 1, i - 2, i);
            }
            break;
        default:
            break;
    }
}

// Whether every whole triple names three different vertices below
// vertexCount: the list's draw may then skip both tests.
bool TriplesChecked(const GrowArray<int32_t>& indices, int32_t vertexCount) {
    const auto limit = static_cast<uint32_t>(vertexCount);
    for (int32_t pos = 0; pos + 3 <= indices.count; pos += 3) {
        const int32_t* t = &indices[pos];
        if (GeometryPipeline::TripleOutOfRange(t, limit) || GeometryPipeline::TripleRepeatsVertex(t)) return false;
    }
    return true;
}

}  // namespace

RenderMode DisplayList::SelectRenderMode() const {
    return MakeRenderMode(textureFlag != 0 && gSoftGl.texture != nullptr, colorFlag != 0,
                          normalFlag != 0 && gSoftGl.lighting != 0, gSoftGl.depthTest != 0);
}

void DisplayList::Draw() {
    if (indices.count == 0) return;
    const RenderMode mode = SelectRenderMode();
    GeometryPipeline& pipeline = gSoftGl.pipeline;
    pipeline.SetVertexProcessor(mode);
    gSoftGl.rasterizer.SetRenderMode(mode);
    // A flag stating whether the installed mode tests depth; depthTouched stays set once any draw
    // has used depth.
    gSoftGl.depthModeInstalled = HasDepth(mode) ? 1 : 0;
    gSoftGl.depthTouched |= gSoftGl.depthModeInstalled;
    pipeline.SetAttribArray(0, static_cast<int32_t>(sizeof(GlVertex)), vertices.data);
    // The pipeline's transform is rebuilt from the projection and the stack entry at stackDepth on
    // every draw, so matrix changes made since recording take effect.
    MultiplyMatrices(pipeline.transform, gSoftGl.projection, gSoftGl.matrixStack[gSoftGl.stackDepth]);
    pipeline.DrawTriangleList(indices.count, indices.data, vertices.count, triplesChecked);
}

int32_t GlGenLists(int32_t n) {
    GrowArray<DisplayList>& lists = gSoftGl.lists;
    const int32_t first = lists.count;
    if (n <= 0) return first;
    // first + n plus two grow steps must fit in int32_t, so an oversized request throws instead of
    // wrapping the count.
    if (n > INT32_MAX - 2 * GrowArray<DisplayList>::kDefaultGrowStep - first) throw std::bad_alloc();
    lists.Resize(first + n);
    return first;
}

void GlNewList(int32_t number) {
    if (!IsList(number)) return;
    DisplayList& list = gSoftGl.lists[number];
    list.vertices.count = 0;
    list.indices.count = 0;
    // An empty index array holds no triple, so the claim holds trivially.
    list.triplesChecked = true;  // none left
    gSoftGl.currentList = number;
}

void GlEndList() { gSoftGl.currentList = -1; }

void GlCallLists(int32_t first, int32_t count) {
    if (count <= 0) return;
    const int64_t begin = std::max<int64_t>(first, 0);
    // Computed in 64 bits so that first + count cannot overflow; first = INT32_MAX, count = 1
    // gives end = 2^31, which is then clamped to the table size.
    const int64_t end = std::min<int64_t>(int64_t{first} + count, gSoftGl.lists.count);
    for (int64_t number = begin; number < end; ++number) gSoftGl.lists[static_cast<int32_t>(number)].Draw();
}

void GlDrawVertexArray(int32_t primitive, int32_t n, const float* data, int32_t hasZ, int32_t hasNormal,
                       int32_t hasTexture, int32_t useColor, int32_t colorSlot) {
    // A negative count or a null array becomes an empty submission, which still replaces a
    // recording list's contents.
    if (n < 0 || data == nullptr) n = 0;
    // With this bound, 3 * n in the Reserve below fits in int32_t.
    if (n > kMaxSubmission) throw std::bad_alloc();
    DisplayList& immediate = gImmediateList;
    // The index count is reset after reserving, so earlier indices are discarded while the
    // capacity is kept.
    immediate.indices.Reserve(3 * n);
    immediate.indices.count = 0;
    immediate.vertices.Resize(n);
    immediate.textureFlag = hasTexture;
    immediate.colorFlag = useColor;
    immediate.normalFlag = hasNormal;

    const float* in = data;
    for (int32_t i = 0; i < n; ++i) {
        AppendTrianglesAt(immediate.indices, primitive, i);
        GlVertex& vertex = immediate.vertices[i];
        vertex.x = FloatToFixed(in[0]);
        vertex.y = FloatToFixed(in[1]);
        in += 2;
        // 2D submissions get depth 0; nz keeps its old value when hasZ is off.
        vertex.z = hasZ ? FloatToFixed(*in++) : 0;
        if (hasNormal) {
            vertex.nx = FloatToFixed(in[0]);
            vertex.ny = FloatToFixed(in[1]);
            in += 2;
            if (hasZ) vertex.nz = FloatToFixed(*in++);
        }
        if (hasTexture) {
            vertex.u = FloatToFixed(in[0]);
            vertex.v = FloatToFixed(in[1]);
        }
        in += 2;
        if (useColor) {
            vertex.r = FloatToFixed(in[0]);
            vertex.g = FloatToFixed(in[1]);
            vertex.b = FloatToFixed(in[2]);
            in += 4;
        } else {
            vertex.r = vertex.g = vertex.b = kFixedOne;
            // Colour is off but the slot is present: skip r, g, b, a.
            if (colorSlot) in += 4;
        }
    }

    // Runs after every vertex is stored, so the limit is the final vertex count.
    immediate.triplesChecked = TriplesChecked(immediate.indices, immediate.vertices.count);

    if (gSoftGl.currentList < 0) {
        immediate.Draw();
        return;
    }
    // If the recording number has left the table, the submission is neither drawn nor stored.
    if (!IsList(gSoftGl.currentList)) return;
    DisplayList& list = gSoftGl.lists[gSoftGl.currentList];
    // A list holds what was recorded: a small model's lists stay small.
    list.vertices.ReserveExactly(immediate.vertices.count);
    list.indices.ReserveExactly(immediate.indices.count);
    list.vertices.AssignFrom(immediate.vertices);
    list.indices.AssignFrom(immediate.indices);
    list.textureFlag = immediate.textureFlag;
    list.colorFlag = immediate.colorFlag;
    list.normalFlag = immediate.normalFlag;
    list.triplesChecked = immediate.triplesChecked;
}
