// Packing, normals, triangle expansion with display lists, bounding spheres.
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine3d/mesh.h"
#include "engine3d/normal_table.h"
#include "softgl/display_list.h"

// The length is taken in double so that squares of large floats cannot overflow.
uint8_t NearestNormalIndex(float nx, float ny, float nz) {
    const double squared = static_cast<double>(nx) * nx + static_cast<double>(ny) * ny + static_cast<double>(nz) * nz;
    const float length = static_cast<float>(std::sqrt(squared));
    // Near-zero vectors are not scaled. A zero vector makes every d exactly 0, so entry 0 is taken
    // at once.
    if (squared > 1e-7 && length != 0.0f) {
        nx /= length;
        ny /= length;
        nz /= length;
    }
    // The start value is above any d the table can give, so the first entry is always taken.
    float best = 10000.0f;
    int32_t index = 0;
    for (int32_t i = 0; i < kNormalTableSize; ++i) {
        const float* e = gNormalTable[i];
        // For a unit n this is |1 - e·n|, smallest for the entry pointing most nearly along n.
        const float d = std::fabs((nx - e[0]) * nx + (ny - e[1]) * ny + (nz - e[2]) * nz);
        // With <= a later equal d replaces an earlier one, and an exact 0 ends the search at the
        // entry that reaches it.
        if (d <= best) {
            best = d;
            index = i;
            if (d == 0.0f) break;
        }
    }
    return static_cast<uint8_t>(index);
}

namespace {

// Packed coordinate of a position on one axis, kept within 0..255 whatever
// rounding or odd input gives.
uint8_t Quantise(float coordinate, float offset, float scale) {
    // Example: on an axis from -2 to 3, scale = 5/255 and offset = 102. Then x = 0 gives 102, x =
    // 3 gives 255 and x = -2 gives 0, and fractions are truncated.
    const float q = coordinate / scale + offset;
    // The tests are written negated so that NaN fails the first one and gives 255.
    if (!(q < 255.0f)) return 255;
    if (!(q > 0.0f)) return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(q));
}

const float* TableDirection(uint8_t index) {
    static const float kNone[3] = {0, 0, 0};
    // An index past the table yields the zero direction instead of reading beyond it.
    return index < kNormalTableSize ? gNormalTable[index] : kNone;
}

void SetColour(MeshVertex& v, uint32_t code) {
    const ColourRgb rgb = ColourCodeToRgb(code);
    v.colourCode = code;
    v.red = rgb.red;
    v.green = rgb.green;
    v.blue = rgb.blue;
}

// Colour code of packed vertex p; an index beyond the table reads as white.
uint32_t PackedColour(const MeshObject& mesh, const PackedVertex& p) {
    return p.colourIndex < mesh.colours.count ? mesh.colours[p.colourIndex] : 0x00FFFFFFu;
}

MeshVertex Expand(const MeshObject& mesh, const MeshFrame& frame, int32_t k) {
    const PackedVertex& p = frame.packed[k];
    MeshVertex v;
    v.x = DecodePackedCoordinate(p.qx, frame.offset[0], frame.scale[0]);
    v.y = DecodePackedCoordinate(p.qy, frame.offset[1], frame.scale[1]);
    v.z = DecodePackedCoordinate(p.qz, frame.offset[2], frame.scale[2]);
    const float* n = TableDirection(p.normalIndex);
    v.nx = n[0];
    v.ny = n[1];
    v.nz = n[2];
    const float* t = TableDirection(p.tangentIndex);
    const float* b = TableDirection(p.bitangentIndex);
    for (int axis = 0; axis < 3; ++axis) {
        v.tangent[axis] = t[axis];
        v.bitangent[axis] = b[axis];
    }
    SetColour(v, PackedColour(mesh, p));
    v.colourIndex = p.colourIndex;
    // Frames with more vertices than the shared table get (0, 0).
    v.u = k < mesh.texU.count ? mesh.texU[k] : 0.0f;
    // Frames keep v as the model gives it; the expanded records and display lists use -v.
    v.v = k < mesh.texV.count ? -mesh.texV[k] : 0.0f;
    return v;
}

// Walks a frame's packed vertices by their groups and calls emit(slots,
// indices) for every triangle in drawing order: separate triangles take
// three vertices each, a strip P Q R S .. gives (P,Q,R), (R,Q,S), (R,S,T) ..
// and a fan P Q R S gives (P,Q,R), (P,R,S). Without kWithCorners only the
// indices are filled in.
template <bool kWithCorners = true, typename Emit>
void WalkTriangles(const MeshObject& mesh, const MeshFrame& frame, Emit&& emit) {
    enum class Mode { kSeparate, kStrip, kFan };
    Mode mode = Mode::kSeparate;
    MeshVertex slots[3];
    int32_t indices[3] = {0, 0, 0};
    int32_t j = 0;
    // The strip parity alternates which slot the newest vertex overwrites, so successive strip
    // triangles swap their first two roles.
    int32_t parity = 0;
    for (int32_t k = 0; k < frame.packed.count; ++k) {
        // Markers are recognised through the colour table entry of the vertex. PackFrames stores
        // the marker code itself there.
        const uint32_t code = PackedColour(mesh, frame.packed[k]);
        if (code == kGroupStrip) {
            mode = Mode::kStrip;
            j = 0;
            parity = 0;
            continue;
        }
        // A marker resets j, so corners of an unfinished triangle before it are dropped.
        if (code == kGroupTriangles) {
            mode = Mode::kSeparate;
            j = 0;
            continue;
        }
        if (code == kGroupFan) {
            mode = Mode::kFan;
            j = 0;
            continue;
        }
        // Without corners the slots are never filled, so counting skips the expansion work.
        if constexpr (kWithCorners) slots[j] = Expand(mesh, frame, k);
        indices[j] = k;
        if (++j < 3) continue;
        emit(slots, indices);
        if (mode == Mode::kSeparate) {
            j = 0;
        } else if (mode == Mode::kStrip) {
            // Trace for P Q R S T: after (P,Q,R), parity 1 puts R into slot 0, giving (R,Q,S).
            // Then parity 0 puts S into slot 1, giving (R,S,T).
            parity ^= 1;
            const int32_t into = parity == 1 ? 0 : 1;
            slots[into] = slots[2];
            indices[into] = indices[2];
            j = 2;
        } else {
            // The fan keeps P in slot 0 and moves the last corner to slot 1, so P Q R S gives
            // (P,R,S) next.
            slots[1] = slots[2];
            indices[1] = indices[2];
            j = 2;
        }
    }
}

// The records of a frame's triangle list: three per triangle of the walk.
int32_t TriangleRecordCount(const MeshObject& mesh, const MeshFrame& frame) {
    int32_t records = 0;
    // This counting pass lets BuildDisplayLists reserve the triangle list once before filling it.
    WalkTriangles<false>(mesh, frame, [&records](const MeshVertex*, const int32_t*) { records += 3; });
    return records;
}

}  // namespace

void MeshObject::PackFrames() {
    // The texture tables are rebuilt from frame 0's source records below.
    texU.Release();
    texV.Release();
    for (int32_t f = 0; f < frames.count; ++f) {
        MeshFrame& frame = frames[f];
        frame.packed.count = 0;
        const int32_t n = frame.source.count;
        float low[3] = {0, 0, 0};
        float high[3] = {0, 0, 0};
        bool any = false;
        for (const MeshVertex& v : frame.source) {
            // Markers carry no geometry, so they must not widen the bounds.
            if (IsReservedColour(v.colourCode)) continue;
            const float p[3] = {v.x, v.y, v.z};
            for (int axis = 0; axis < 3; ++axis) {
                if (!any || p[axis] < low[axis]) low[axis] = p[axis];
                if (!any || p[axis] > high[axis]) high[axis] = p[axis];
            }
            any = true;
        }
        for (int axis = 0; axis < 3; ++axis) {
            float scale = (high[axis] - low[axis]) / 255.0f;
            // On a flat axis (or a frame of markers only) low equals high. Scale 1 then makes
            // every coordinate pack to 0, since offset is -low.
            if (scale == 0.0f) scale = 1.0f;
            frame.scale[axis] = scale;
            // This offset maps low to 0 and high to 255.
            frame.offset[axis] = -low[axis] / scale;
        }
        if (f == 0) {  // the texture coordinates are the first frame's
            texU.ReserveExactly(n);
            texV.ReserveExactly(n);
        }
        frame.packed.ReserveExactly(n);
        for (const MeshVertex& v : frame.source) {
            int32_t found = 0;
            while (found < colours.count && colours[found] != v.colourCode) ++found;
            if (found == colours.count) colours.Append(v.colourCode);
            PackedVertex p;
            p.colourIndex = static_cast<uint8_t>(found & 255);
            // Reserved-code vertices keep zero positions and normal index 0.
            if (!IsReservedColour(v.colourCode)) {
                p.normalIndex = NearestNormalIndex(v.nx, v.ny, v.nz);
                p.qx = Quantise(v.x, frame.offset[0], frame.scale[0]);
                p.qy = Quantise(v.y, frame.offset[1], frame.scale[1]);
                p.qz = Quantise(v.z, frame.offset[2], frame.scale[2]);
            }
            if (f == 0) {
                texU.Append(v.u);
                texV.Append(v.v);
            }
            frame.packed.Append(p);
        }
        // Only the count is reset, so the source storage stays allocated.
        frame.source.count = 0;
    }
    // Packed normals are only table matches of the given ones, so ComputeNormals may still replace
    // them.
    hasNormals = 0;
}

void MeshObject::ComputeNormals(uint8_t computeNormals, uint8_t weldByPosition) {
    if (frames.count == 0 || frames[0].packed.count == 0 || computeNormals == 0 || hasNormals != 0) return;
    // This is set before the work, so a later call returns at once.
    hasNormals = 1;
    // Corners are keyed by vertex index or packed position and carried from
    // one frame to the next.
    std::unordered_map<uint32_t, int32_t> cornerOf;
    std::vector<float> sums;  // three per corner
    std::vector<int32_t> frameCorner;
    for (MeshFrame& frame : frames) {
        frameCorner.assign(static_cast<size_t>(frame.packed.count), -1);
        for (int32_t k = 0; k < frame.packed.count; ++k) {
            const PackedVertex& p = frame.packed[k];
            // Markers are skipped, but the reserved-white code does count as a vertex with
            // geometry.
            if (IsReservedColour(PackedColour(*this, p)) && PackedColour(*this, p) != kColourReservedWhite) continue;
            // A packed position fits 24 bits; (1, 2, 3) gives 1 + 512 + 196608 = 197121. Vertices
            // of any frame that share this key share one normal sum.
            const uint32_t key = weldByPosition ? p.qx + 256u * p.qy + 65536u * p.qz : static_cast<uint32_t>(k);
            auto [it, added] = cornerOf.try_emplace(key, static_cast<int32_t>(sums.size() / 3));
            if (added) sums.insert(sums.end(), {0.0f, 0.0f, 0.0f});
            frameCorner[static_cast<size_t>(k)] = it->second;
        }
        WalkTriangles(*this, frame, [&](const MeshVertex* v, const int32_t* indices) {
            // The face normal is (v2 - v1) × (v1 - v0), left unnormalised so larger faces weigh
            // more in the sum.
            const float a[3] = {v[2].x - v[1].x, v[2].y - v[1].y, v[2].z - v[1].z};
            const float b[3] = {v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z};
            const float normal[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            for (int corner = 0; corner < 3; ++corner) {
                // Every emitted corner is a non-marker vertex, so its frameCorner entry was set
                // above and is not -1.
                float* sum = &sums[3 * static_cast<size_t>(frameCorner[static_cast<size_t>(indices[corner])])];
                for (int axis = 0; axis < 3; ++axis) sum[axis] += normal[axis];
            }
        });
        for (int32_t k = 0; k < frame.packed.count; ++k) {
            const int32_t corner = frameCorner[static_cast<size_t>(k)];
            if (corner < 0) continue;
            // Sums are kept across frames, so a corner's normal in a later frame includes the
            // faces of earlier frames sharing its key.
            const float* sum = &sums[3 * static_cast<size_t>(corner)];
            frame.packed[k].normalIndex = NearestNormalIndex(sum[0], sum[1], sum[2]);
        }
    }
    // The new normal indices take effect only once the triangles and lists are rebuilt from the
    // packed form.
    BuildDisplayLists();
}

void MeshObjectX::BuildDisplayLists() {
    if (frames.count == 0) return;
    for (MeshFrame& frame : frames) {
        // The triangle list is rebuilt, so the tree over the old one is dropped.
        frame.triangles.count = 0;
        frame.tree.Clear();
        frame.triangles.ReserveExactly(TriangleRecordCount(*this, frame));
        WalkTriangles(*this, frame, [&frame](const MeshVertex* v, const int32_t*) {
            for (int corner = 0; corner < 3; ++corner) frame.triangles.Append(v[corner]);
        });
    }
    // This runs after the triangle lists are built and before any recording, so list i exists for
    // frame i.
    PrepareDisplayLists();
    std::vector<float> buffer;
    for (int32_t i = 0; i < frames.count; ++i) {
        const MeshFrame& frame = frames[i];
        buffer.clear();
        bool useColour = false;
        for (const MeshVertex& v : frame.triangles) {
            // Each record holds twelve floats: position, normal, u v, and RGBA with alpha 1.
            buffer.insert(buffer.end(), {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v, v.red, v.green, v.blue, 1.0f});
            // When every vertex is white, colours are left out of the list.
            useColour = useColour || v.red != 1.0f || v.green != 1.0f || v.blue != 1.0f;
        }
        GlNewList(displayLists[i]);
        // The recording ends even when the list cannot be stored for want of
        // memory, so later drawing is not taken into it.
        struct EndList {
            ~EndList() { GlEndList(); }
        } endList;
        // The count is in vertices, three per triangle.
        GlDrawVertexArray(kGlTriangles, frame.triangles.count, buffer.data(), 1, 1, 1, useColour ? 1 : 0, 1);
    }
}

void MeshObjectX::ComputeBounds() {
    for (MeshFrame& frame : frames) {
        const int32_t n = frame.triangles.count;
        float centre[3] = {0, 0, 0};
        if (n > 0) {
            // The centre is the mean over triangle records, so a vertex shared by several
            // triangles weighs more.
            float sum[3] = {0, 0, 0};
            for (const MeshVertex& v : frame.triangles) {
                sum[0] += v.x;
                sum[1] += v.y;
                sum[2] += v.z;
            }
            const float reciprocal = 1.0f / static_cast<float>(n);
            for (int axis = 0; axis < 3; ++axis) centre[axis] = sum[axis] * reciprocal;
        }
        float radius = 0.0f;
        // Example: records (0,0,0), (2,0,0) and (0,2,0) give the centre (2/3, 2/3, 0). The
        // farthest record is (2,0,0), at √(20/9) ≈ 1.49.
        for (const MeshVertex& v : frame.triangles) {
            const float dx = v.x - centre[0], dy = v.y - centre[1], dz = v.z - centre[2];
            const float s = dx * dx + dy * dy + dz * dz;
            // Squared distances up to 1e-7 count as 0 rather than being passed to sqrt.
            const float distance = static_cast<double>(s) > 1e-7 ? std::sqrt(s) : 0.0f;
            if (distance > radius) radius = distance;
        }
        frame.radius = std::fabs(radius);
        for (int axis = 0; axis < 3; ++axis) frame.centre[axis] = centre[axis];
        // The tree is built here, so the first collision query finds it ready.
        frame.tree.Build(frame.triangles.data, frame.triangles.count);
    }
}
