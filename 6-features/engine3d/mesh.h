// Meshes of the 3D engine. An object part is an animated mesh: frames that
// share one topology, one colour table and one table of texture coordinates.
// A frame holds its geometry in up to three forms:
//   packed     8-bit positions, normal-table indices and a colour index; the
//              form of model files and the source of display lists;
//   source     full vertex records appended while an object is built by code
//              or converted from a text model, emptied by packing;
//   triangles  vertex records, three per triangle, expanded from the packed
//              form when the mesh is compiled; bounds and queries read them.
#pragma once

#include <cstdint>

#include "engine3d/triangle_tree.h"
#include "runtime/grow_array.h"

// Colour codes are 0x00BBGGRR, or one of the four reserved codes below. A
// vertex whose code is a group marker carries no geometry: it starts a new
// group of separate triangles, a strip or a fan.
constexpr uint32_t kGroupTriangles = 0xFFFFFFFFu;
constexpr uint32_t kGroupStrip = 0xFFFFFFFEu;
constexpr uint32_t kGroupFan = 0xFFFFFFFDu;
constexpr uint32_t kColourReservedWhite = 0xFFFFFFFCu;

constexpr bool IsReservedColour(uint32_t code) { return code > 0xFFFFFFFBu; }

struct ColourRgb {
    float red;
    float green;
    float blue;
};

// Reserved codes are white; otherwise each byte / 255 (the top byte is ignored).
ColourRgb ColourCodeToRgb(uint32_t code);

// The entry of gNormalTable nearest in direction to (nx, ny, nz): the one
// with the smallest |(n - e) . n| over the normalised n, later entries
// winning ties; 0 for a zero vector.
uint8_t NearestNormalIndex(float nx, float ny, float nz);

// Position on one axis of packed coordinate q.
inline float DecodePackedCoordinate(uint8_t q, float offset, float scale) {
    return (static_cast<float>(q) - offset) * scale;
}

struct PackedVertex {
    uint8_t qx = 0;
    uint8_t qy = 0;
    uint8_t qz = 0;
    uint8_t normalIndex = 0;     // into gNormalTable
    uint8_t tangentIndex = 0;    // 0 in everything the engine makes
    uint8_t bitangentIndex = 0;  // 0 in everything the engine makes
    uint8_t colourIndex = 0;     // into the part's colour table
};

struct MeshVertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    float u = 0, v = 0;
    float tangent[3] = {0, 0, 0};
    float bitangent[3] = {0, 0, 0};
    uint32_t colourCode = 0;
    uint8_t colourIndex = 0;  // expanded records only
    float red = 0, green = 0, blue = 0;
};

struct MeshFrame {
    MeshFrame() = default;
    // Copies take the three arrays, offset and scale; the bounding sphere and
    // the query tree are recomputed after a mesh is filled, so they are not
    // carried over.
    MeshFrame(const MeshFrame&) = delete;
    MeshFrame& operator=(const MeshFrame& other) {
        Assign(other);
        return *this;
    }
    void Assign(const MeshFrame& other);

    GrowArray<PackedVertex> packed;  // group markers among the vertices
    GrowArray<MeshVertex> source;
    GrowArray<MeshVertex> triangles;
    float offset[3] = {0, 0, 0};  // a packed q stands for (q - offset) * scale
    float scale[3] = {1, 1, 1};
    float radius = 0;
    float centre[3] = {0, 0, 0};

    // The collision queries' tree over the triangle list: built with the
    // bounds, dropped whenever the list is rebuilt, emptied or copied, and
    // built again by the first query that finds it missing or not matching
    // the list. Code that rewrites triangle records in place clears it.
    const TriangleTree& QueryTree() const {
        if (!tree.Covers(triangles.data, triangles.count)) tree.Build(triangles.data, triangles.count);
        return tree;
    }
    mutable TriangleTree tree;
};

class MeshObject {
public:
    MeshObject() = default;
    virtual ~MeshObject();
    MeshObject(const MeshObject&) = delete;
    MeshObject& operator=(const MeshObject&) = delete;
    // Parts are held by value in a growable array; a move hands over all
    // storage (and the display-list numbers) and leaves the other empty.
    MeshObject& operator=(MeshObject&& other) noexcept;

    // Records one display list per frame; a bare mesh has none to record.
    virtual void BuildDisplayLists() {}

    // Quantises every frame's source records into packed vertices (per-axis
    // offset and scale over the frame's vertices), fills the colour table and,
    // from frame 0, texU and texV; empties the source arrays; hasNormals 0.
    void PackFrames();
    // Smooth vertex normals from the faces each vertex belongs to, written
    // into the packed normal indices, then BuildDisplayLists. Vertices are
    // told apart by index within the frame, or with weldByPosition by their
    // packed position. Does nothing unless computeNormals is set, hasNormals
    // is 0 and frame 0 has packed vertices.
    void ComputeNormals(uint8_t computeNormals, uint8_t weldByPosition);

    // Gives displayLists one list number per frame: the numbers held are
    // kept (recording into them again replaces their contents), missing ones
    // are acquired and surplus ones handed back (display_lists.h).
    void PrepareDisplayLists();

    // Empties the mesh: no frames, empty tables, hasNormals 0. release 1
    // frees every array; release 0 keeps all storage for a refill. The
    // display-list numbers stay with the mesh; destroying it hands them back.
    void Clear(uint8_t release);

    GrowArray<MeshFrame> frames;
    GrowArray<float> texU;  // per packed-vertex index, shared by all frames
    GrowArray<float> texV;  // as the model file gives it; expansion negates it
    GrowArray<uint32_t> colours;
    int32_t hasNormals = 0;  // 1 when the packed normal indices are final
    GrowArray<int32_t> displayLists;  // list number of frame i
};

class MeshObjectX : public MeshObject {
public:
    // Expands every frame's packed vertices into its triangle list (groups
    // of separate triangles, strips and fans, as the markers say) and
    // records each frame's triangles into its display list: position,
    // normal, texture coordinates (v negated), and colours unless all white.
    void BuildDisplayLists() override;
    // Every frame's bounding sphere over its triangle list: the mean of the
    // positions and the largest distance from it; (0, 0, 0) and 0 for a
    // frame without triangles. Builds the frames' query trees as well.
    void ComputeBounds();

    // Texture numbers a scene list gives the part; -1 for none.
    int32_t textureA = -1;
    int32_t textureB = -1;
};
