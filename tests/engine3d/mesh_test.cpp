/*
 * Checks the growable array's capacity rules, the decoding of colour codes and packed coordinates,
 * the unit-normal table, and how mesh frames and mesh objects copy, clear and grow. Fill and
 * AppendFrame give each field of a frame a value no default has, so the MeshFrame and MeshObjectX
 * tests can tell which fields a copy or a clear touched and whether kept storage is reused.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/grow_array.h"
#include "engine3d/mesh.h"
#include "engine3d/normal_table.h"

namespace {

TEST(GrowArrayTest, ReserveFollowsTheGrowthRule) {
    struct Case {
        int32_t n, capacity;
    };
    // Initial capacity 512, growth step 128.
    for (const Case c : {Case{1, 512}, Case{512, 512}, Case{513, 640}, Case{600, 640}, Case{4096, 4224}}) {
        GrowArray<int32_t> array;
        // From 513 up, the expected capacities equal n + 128 rounded down to a multiple of 128:
        // 600 + 128 = 728 gives 640, and 4096 + 128 gives 4224. Up to 512, the first allocation is
        // the initial 512.
        array.Reserve(c.n);
        EXPECT_EQ(array.capacity, c.capacity) << "n = " << c.n;
        EXPECT_EQ(array.count, 0);
    }
}

TEST(GrowArrayTest, ReserveBelowCapacityKeepsStorageAndAtCapacityGrows) {
    GrowArray<int32_t> array(1, 1);
    for (int32_t i = 0; i < 5; ++i) array.Append(i * 7);
    EXPECT_EQ(array.capacity, 6);  // step 1: each append reserves count + 1
    const int32_t* before = array.data;
    // Capacity 6 already covers 5, so the buffer is kept. Asking for exactly the capacity, 6,
    // counts as full and grows by the step of 1 to 7.
    array.Reserve(5);
    EXPECT_EQ(array.data, before);
    array.Reserve(6);
    EXPECT_EQ(array.capacity, 7);
    ASSERT_EQ(array.count, 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(array[i], i * 7);
}

// An exact reservation fits the known size and keeps the elements; later
// appends grow by the rule again.
TEST(GrowArrayTest, ReserveExactlyFitsAndKeepsTheRule) {
    GrowArray<int32_t> array;
    // ReserveExactly leaves one slot more than asked, so 3 gives 4 and three appends fit without
    // growing.
    array.ReserveExactly(3);
    EXPECT_EQ(array.capacity, 4);
    for (int32_t i = 0; i < 3; ++i) array.Append(i * 7);
    EXPECT_EQ(array.capacity, 4);
    array.ReserveExactly(2);  // room already: nothing happens
    EXPECT_EQ(array.capacity, 4);
    // The fourth append reaches the capacity of 4, which counts as full, so growth follows the
    // normal rule again and starts at the initial 512.
    array.Append(21);
    EXPECT_EQ(array.capacity, 512);
    ASSERT_EQ(array.count, 4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(array[i], i * 7);
}

TEST(ColourCodeTest, ConvertsBytesAndReservedCodes) {
    struct Case {
        uint32_t code;
        float red, green, blue;
    };
    // The low byte is red, the next byte green and the third blue; the top byte is ignored. For
    // example, 0x00804020 gives red 32, green 64 and blue 128, and 0xAB00FF00 is pure green.
    const Case cases[] = {
        {0x000000FFu, 1, 0, 0},       {0x00FFFFFFu, 1, 1, 1},         {0x00804020u, 32 / 255.0f, 64 / 255.0f, 128 / 255.0f},
        {0xAB00FF00u, 0, 1, 0},       {0xFFFFFFFBu, 251 / 255.0f, 1, 1},
        {kColourReservedWhite, 1, 1, 1}, {kGroupFan, 1, 1, 1}, {kGroupStrip, 1, 1, 1}, {kGroupTriangles, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const ColourRgb rgb = ColourCodeToRgb(c.code);
        EXPECT_FLOAT_EQ(rgb.red, c.red) << std::hex << c.code;
        EXPECT_FLOAT_EQ(rgb.green, c.green) << std::hex << c.code;
        EXPECT_FLOAT_EQ(rgb.blue, c.blue) << std::hex << c.code;
    }
}

TEST(PackedCoordinateTest, Dequantises) {
    // Both cases fit (first − second) × third: (255 − 0) × 2 = 510 and (0 − 10) × 0.5 = −5.
    EXPECT_FLOAT_EQ(DecodePackedCoordinate(255, 0, 2.0f), 510.0f);
    EXPECT_FLOAT_EQ(DecodePackedCoordinate(0, 10, 0.5f), -5.0f);
}

TEST(NormalTableTest, HoldsUnitDirectionsInFileOrder) {
    // Each row is an index followed by the x, y and z expected at that index. Entry 5 is +z, the
    // entry the text model uses for the normal (0, 0, 1).
    const float expected[][4] = {{0, -0.525731f, 0, 0.850651f}, {5, 0, 0, 1}, {161, -0.688191f, -0.587785f, -0.425325f}};
    for (const auto& e : expected) {
        const auto i = static_cast<int>(e[0]);
        EXPECT_FLOAT_EQ(gNormalTable[i][0], e[1]);
        EXPECT_FLOAT_EQ(gNormalTable[i][1], e[2]);
        EXPECT_FLOAT_EQ(gNormalTable[i][2], e[3]);
    }
    for (int i = 0; i < kNormalTableSize; ++i) {
        const float* n = gNormalTable[i];
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-5) << i;
    }
}

// Vertex i carries i in its first packed field and in x of its source and triangle records.
void Fill(MeshFrame& frame, int32_t vertices, float offset) {
    for (int32_t i = 0; i < vertices; ++i) {
        frame.packed.Append(PackedVertex{uint8_t(i), 2, 3, 4, 0, 0, 1});
        MeshVertex v;
        v.x = float(i);
        frame.source.Append(v);
        frame.triangles.Append(v);
    }
    frame.offset[0] = offset;
    frame.scale[2] = 0.25f;
    frame.radius = 9;
    frame.centre[1] = 4;
}

void AppendFrame(MeshObject& mesh, int32_t vertices, float offset) {
    MeshFrame frame;
    Fill(frame, vertices, offset);
    mesh.frames.Append(frame);
}

TEST(MeshFrameTest, AssignCopiesArraysOffsetAndScaleButNotTheBounds) {
    MeshFrame from;
    Fill(from, 3, 7);
    MeshFrame to;
    to.radius = 1;
    to.centre[1] = 2;
    // The target's own radius 1 and centre 2 must survive the copy.
    to.Assign(from);
    ASSERT_EQ(to.packed.count, 3);
    EXPECT_EQ(to.source.count, 3);
    EXPECT_EQ(to.triangles.count, 3);
    EXPECT_EQ(to.packed[2].qx, 2);
    EXPECT_FLOAT_EQ(to.source[1].x, 1.0f);
    EXPECT_FLOAT_EQ(to.offset[0], 7.0f);
    EXPECT_FLOAT_EQ(to.scale[2], 0.25f);
    EXPECT_FLOAT_EQ(to.radius, 1.0f);
    EXPECT_FLOAT_EQ(to.centre[1], 2.0f);
}

TEST(MeshObjectTest, NewMeshIsEmptyAndClearingItChangesNothing) {
    MeshObjectX mesh;
    mesh.Clear(1);
    mesh.Clear(0);
    EXPECT_EQ(mesh.frames.count, 0);
    EXPECT_EQ(mesh.frames.data, nullptr);
    EXPECT_EQ(mesh.hasNormals, 0);
    EXPECT_EQ(mesh.colours.capacity, 0);
}

TEST(MeshObjectTest, ClearWithoutReleaseKeepsStorageForTheRefill) {
    MeshObjectX mesh;
    for (int f = 0; f < 3; ++f) AppendFrame(mesh, 4, float(f));
    mesh.colours.Append(0xFFu);
    mesh.texU.Append(0.5f);
    mesh.texV.Append(0.5f);
    mesh.hasNormals = 1;
    const int32_t frameCapacity = mesh.frames.capacity;
    const int32_t packedCapacity = mesh.frames[1].packed.capacity;
    const PackedVertex* packedStorage = mesh.frames[1].packed.data;

    // Clear(0) keeps the frame records and each frame's arrays allocated, which is why frames[1]
    // can still be read after the count drops to zero.
    mesh.Clear(0);
    EXPECT_EQ(mesh.frames.count, 0);
    EXPECT_EQ(mesh.colours.count, 0);
    EXPECT_EQ(mesh.texU.count, 0);
    EXPECT_EQ(mesh.hasNormals, 0);
    EXPECT_EQ(mesh.frames.capacity, frameCapacity);
    EXPECT_EQ(mesh.frames[1].packed.count, 0);
    EXPECT_EQ(mesh.frames[1].packed.capacity, packedCapacity);
    EXPECT_NE(mesh.colours.capacity, 0);

    // Refilling reuses the frame records and their arrays.
    AppendFrame(mesh, 2, 0);
    AppendFrame(mesh, 2, 0);
    // Appending into a kept frame record copies into that record's arrays, so the new second frame
    // lands in the old packed buffer.
    EXPECT_EQ(mesh.frames[1].packed.data, packedStorage);
    EXPECT_EQ(mesh.frames[1].packed.count, 2);

    mesh.Clear(1);
    EXPECT_EQ(mesh.frames.data, nullptr);
    EXPECT_EQ(mesh.frames.capacity, 0);
    EXPECT_EQ(mesh.colours.capacity, 0);
}

TEST(MeshObjectTest, GrowingTheFramesKeepsEveryFrame) {
    MeshObjectX mesh;
    // Initial capacity 1 and step 1 make the frame array reallocate as it grows, so every frame
    // must survive being moved.
    mesh.frames.SetGrowth(1, 1);
    for (int f = 0; f < 5; ++f) AppendFrame(mesh, f + 1, float(f));
    ASSERT_EQ(mesh.frames.count, 5);
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(mesh.frames[f].packed.count, f + 1);
        // Frame f holds f + 1 vertices, so its last vertex is index f and has qx f.
        EXPECT_EQ(mesh.frames[f].packed[f].qx, f);
        EXPECT_FLOAT_EQ(mesh.frames[f].offset[0], float(f));
        EXPECT_FLOAT_EQ(mesh.frames[f].scale[2], 0.25f);
    }
}

}  // namespace
