// Filling object slots: vertex by vertex from game code, or from a file.
#include <cstdio>
#include <cstring>
#include <new>

#include "engine3d/context3d.h"
#include "engine3d/model_file.h"
#include "files/name_resolution.h"
#include "gfx2d/open_gl_rainbows.h"

// The slot number that AddVertex and NewGroup append to, set by BeginObject. It is -1 when no
// build is open, and then both calls do nothing.
int32_t gBuildSlot = -1;

namespace {

void AppendSource(Rainbows3D& context, const MeshVertex& v) {
    Object3DSlot* slot = context.Slot(gBuildSlot);
    // A vertex is silently dropped when the build slot no longer exists or has no part or frame to
    // receive it.
    if (slot == nullptr || slot->parts.count == 0 || slot->parts[0].frames.count == 0) return;
    slot->parts[0].frames[0].source.Append(v);
}

// LoadObject's work on the emptied slot; std::bad_alloc when the model
// needs more memory than there is.
int32_t LoadIntoEmptySlot(Rainbows3D& context, const char* fileName, Object3DSlot& slot) {
    char resolved[kNameBufferSize];
    // The name is resolved in any letter case. Only the first four bytes are read, and the file is
    // closed before any loading begins.
    if (GetNoCaseName4Input(fileName, resolved) != 0) {
        if (std::FILE* file = OpenRegularFile(resolved)) {
            char tag[4];
            const size_t got = std::fread(tag, 1, sizeof tag, file);
            std::fclose(file);
            if (got == sizeof tag && std::memcmp(tag, ";ZZW", 4) == 0) {
                const OpenGLRainbows* screen = context.screen;
                const uint32_t key = screen != nullptr ? screen->spriteTransparentColour : kDefaultTransparentColour;
                // A file starting with the tag ";ZZW" loads as a multi-part scene list. Its colour
                // key is the screen's sprite transparent colour, or the default when there is no
                // screen.
                return context.LoadSceneList(fileName, slot, key);
            }
        }
    }
    // Otherwise the file is one model in a single part. When the read fails or frame 0 has no
    // packed vertices, the slot keeps one empty part with inUse 0, and the call returns 0.
    slot.parts.ReserveExactly(1);
    slot.parts.count = 1;
    MeshObjectX& part = slot.parts[0];
    if (ReadModelFile(part, fileName) == 1 && part.frames.count > 0 && part.frames[0].packed.count > 0) {
        slot.multiPart = 0;
        slot.inUse = 1;
        part.BuildDisplayLists();
        part.ComputeBounds();
        return 1;
    }
    return 0;
}

}  // namespace

void Rainbows3D::BeginObject(int32_t n, int32_t groupMode) {
    Object3DSlot* slot = Slot(n);
    if (slot == nullptr) return;
    for (MeshObjectX& part : slot->parts) part.Clear(0);
    slot->parts.count = 0;
    slot->inUse = 0;
    slot->multiPart = 0;
    slot->textures.count = 0;
    slot->parts.Reserve(1);
    // Set only once the slot number is valid. Beginning another slot without EndObject leaves the
    // earlier one with inUse 0.
    gBuildSlot = n;
    slot->parts.count = 1;
    MeshObjectX& part = slot->parts[0];
    part.frames.Reserve(1);
    part.frames.count = 1;  // storage kept by the clearing: empty arrays
    // Opens the first group, so vertices added before any NewGroup call still follow a marker.
    NewGroup(groupMode);
}

void Rainbows3D::NewGroup(int32_t groupMode) {
    if (gBuildSlot == -1) return;
    MeshVertex marker;
    // groupMode 0 gives triangles and 2 gives a fan; any other value gives a strip. The marker
    // goes into the source list like a vertex.
    marker.colourCode = groupMode == 0 ? kGroupTriangles : groupMode == 2 ? kGroupFan : kGroupStrip;
    marker.red = marker.green = marker.blue = 1.0f;
    AppendSource(*this, marker);
}

void Rainbows3D::AddVertex(float x, float y, float z, float u, float v, uint32_t colour) {
    if (gBuildSlot == -1) return;
    MeshVertex vertex;
    vertex.x = x;
    vertex.y = y;
    vertex.z = z;
    vertex.u = u;
    vertex.v = v;
    vertex.colourCode = colour;
    const ColourRgb rgb = ColourCodeToRgb(colour);
    vertex.red = rgb.red;
    vertex.green = rgb.green;
    vertex.blue = rgb.blue;
    AppendSource(*this, vertex);
}

void Rainbows3D::EndObject() {
    Object3DSlot* slot = Slot(gBuildSlot);
    if (slot == nullptr) return;
    // The slot is marked in use even when it ends up empty.
    slot->inUse = 1;
    slot->multiPart = 0;
    gBuildSlot = -1;
    if (slot->parts.count == 0) return;
    MeshObjectX& part = slot->parts[0];
    // The group marker counts toward the total. For example, BeginObject followed by two AddVertex
    // calls gives 3 entries and is built, while a single vertex gives 2 entries and is cleared.
    if (part.frames.count > 0 && part.frames[0].source.count > 2) {
        part.PackFrames();
        // A normalMode other than 1 or 2 computes no normals.
        if (normalMode == 1) part.ComputeNormals(1, 0);
        if (normalMode == 2) part.ComputeNormals(1, 1);
        part.BuildDisplayLists();
        part.ComputeBounds();
    } else {
        part.Clear(0);
    }
}

int32_t Rainbows3D::LoadObject(const char* fileName, int32_t n) {
    Object3DSlot* slot = Slot(n);
    if (slot == nullptr || fileName == nullptr) return 0;
    slot->Clear();
    // Ends the build here, because Clear removed the part that AppendSource would write to.
    if (gBuildSlot == n) gBuildSlot = -1;  // its part is gone
    try {
        return LoadIntoEmptySlot(*this, fileName, *slot);
    } catch (const std::bad_alloc&) {
        // A model too large to hold: the slot ends as for a missing file.
        std::printf("# malloc error\n%s\n", fileName);
        // Leaves the slot with one empty part and returns 0, the same result as a failed model
        // read.
        slot->Clear();
        slot->parts.ReserveExactly(1);
        slot->parts.count = 1;
        return 0;
    }
}

