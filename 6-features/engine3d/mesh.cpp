/*
 * Converts colour codes to RGB and manages the storage behind meshes. A frame copy takes the three
 * vertex arrays, offset and scale, and drops the query tree. Clear empties every frame before it
 * can free anything, and its release flag chooses between freeing and keeping storage.
 * Display-list numbers outlive Clear. The destructor and move assignment hand them back through
 * display_lists.h, and PrepareDisplayLists keeps exactly one per frame.
 */
#include "engine3d/mesh.h"

#include <utility>

#include "engine3d/display_lists.h"

// Example: 0x00336699 gives red 0x99/255 = 0.6, green 0x66/255 = 0.4 and blue 0x33/255 = 0.2.
ColourRgb ColourCodeToRgb(uint32_t code) {
    // The group markers are reserved codes too, so they also come out white.
    if (IsReservedColour(code)) return {1.0f, 1.0f, 1.0f};
    return {static_cast<float>(code & 255u) / 255.0f, static_cast<float>((code >> 8) & 255u) / 255.0f,
            static_cast<float>((code >> 16) & 255u) / 255.0f};
}

namespace {

template <typename T>
void AppendAll(GrowArray<T>& to, const GrowArray<T>& from) {
    to.ReserveExactly(from.count);
    for (int32_t i = 0; i < from.count; ++i) to.Append(from[i]);
}

}  // namespace

void MeshFrame::Assign(const MeshFrame& other) {
    // Without this, emptying source first would leave nothing to copy from.
    if (&other == this) return;
    source.count = 0;
    packed.count = 0;
    triangles.count = 0;
    // The tree is dropped, not copied; QueryTree or ComputeBounds builds it again.
    tree.Clear();
    AppendAll(source, other.source);
    AppendAll(packed, other.packed);
    AppendAll(triangles, other.triangles);
    // radius and centre are left as they were.
    for (int axis = 0; axis < 3; ++axis) {
        offset[axis] = other.offset[axis];
        scale[axis] = other.scale[axis];
    }
}

MeshObject::~MeshObject() {
    // Clear keeps the display-list numbers, so they are handed back here.
    Clear(1);
    for (int32_t number : displayLists) ReleaseDisplayList(number);
}

void MeshObject::PrepareDisplayLists() {
    while (displayLists.count > frames.count) ReleaseDisplayList(displayLists[--displayLists.count]);
    // Numbers that no longer name a list are replaced by fresh ones.
    for (int32_t& number : displayLists)
        if (!IsDisplayList(number)) number = AcquireDisplayList();
    displayLists.ReserveExactly(frames.count);
    while (displayLists.count < frames.count) displayLists.Append(AcquireDisplayList());
}

MeshObject& MeshObject::operator=(MeshObject&& other) noexcept {
    if (&other == this) return *this;
    Clear(1);
    // The numbers already held go back before the other's are taken, or they would never be
    // returned.
    for (int32_t number : displayLists) ReleaseDisplayList(number);
    frames = std::move(other.frames);
    texU = std::move(other.texU);
    texV = std::move(other.texV);
    colours = std::move(other.colours);
    displayLists = std::move(other.displayLists);
    hasNormals = other.hasNormals;
    other.hasNormals = 0;
    return *this;
}

void MeshObject::Clear(uint8_t release) {
    // Counts are zeroed here even with release 0, so the per-frame storage survives for a refill.
    for (MeshFrame& frame : frames) {
        frame.packed.count = 0;
        frame.source.count = 0;
        frame.triangles.count = 0;
        frame.tree.Clear();
    }
    if (release) {
        frames.Release();  // frees every frame's arrays with it
        texU.Release();
        texV.Release();
        colours.Release();
    }
    frames.count = 0;
    texU.count = 0;
    texV.count = 0;
    colours.count = 0;
    hasNormals = 0;
}
