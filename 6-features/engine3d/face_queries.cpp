// Reading an object's triangles one by one, numbered across its parts.
#include "engine3d/context3d.h"
#include "engine3d/queries.h"
#include "runtime/arrays.h"
#include "runtime/int_math.h"

namespace {

const Object3DSlot* SlotOf(double n) {
    // With no 3D context every query reports nothing.
    return gContext3D == nullptr ? nullptr : gContext3D->Slot(intmath::ToInt32(n));
}

}  // namespace

// Counts only frame 0 of each part, at three vertex records per triangle, and parts without frames
// add nothing. Example: parts of 36 and 9 records give 45 / 3 = 15.
double CmdCountFaces(double n) {
    const Object3DSlot* slot = SlotOf(n);
    if (slot == nullptr) return 0.0;
    int64_t records = 0;
    for (const MeshObjectX& part : slot->parts)
        if (part.frames.count > 0) records += part.frames[0].triangles.count;
    return static_cast<double>(records / 3);
}

void CmdGetFace(double n, double f, double k, NumArray& array) {
    // Dimensioned before any check, so every failing case still leaves a 3 x 9 array. There is one
    // row per corner, and the columns are x, y, z, u, v, colour, nx, ny and nz.
    array.Dimension(3, 9, 0, 0);
    const Object3DSlot* slot = SlotOf(n);
    if (slot == nullptr) return;
    const int32_t frameNumber = intmath::ToInt32(f);
    int64_t before = 0;
    for (const MeshObjectX& part : slot->parts) {
        // Parts lacking the frame are skipped and number no faces.
        if (frameNumber < 0 || frameNumber >= part.frames.count) continue;
        const MeshFrame& frame = part.frames[frameNumber];
        const int32_t triangles = frame.triangles.count / 3;
        // Example: parts of 4 and 5 triangles with k = 6. The first part covers faces 0 to 3 and
        // before becomes 4; then 4 + 5 > 6 selects local face j = 2 of the second part.
        if (static_cast<double>(before + triangles) > k) {
            const int64_t j = intmath::ToInt64(k - static_cast<double>(before));
            // A negative k reaches here at the first part holding the frame and returns with
            // nothing written.
            if (j < 0) return;
            for (int32_t corner = 0; corner < 3; ++corner) {
                const MeshVertex& v = frame.triangles[static_cast<int32_t>(3 * j) + corner];
                const double values[9] = {v.x, v.y, v.z, v.u, v.v, static_cast<double>(v.colourCode), v.nx, v.ny, v.nz};
                for (int32_t value = 0; value < 9; ++value) *array.ElementAt(corner, value) = values[value];
            }
            return;
        }
        before += triangles;
    }
}
