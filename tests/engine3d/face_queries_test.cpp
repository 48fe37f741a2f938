/*
 * Tests CmdCountFaces and CmdGetFace, which read object slots through the global gContext3D. The
 * fixture points that global at its own context and fills slot 9 with three parts. Part 0 has one
 * frame of 4 triangles tagged 100. Part 1 has no frames. Part 2 has a frame of 6 triangles tagged
 * 200 and a second of 2 tagged 300. Within a frame, face numbers run through the parts in order.
 * CmdGetFace redimensions its output to 3 corners by 9 values and fills it with zeros when no face
 * matches.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine3d/context3d.h"
#include "engine3d/queries.h"
#include "runtime/arrays.h"
#include "support/engine_state.h"

namespace {

// Triangle j of a part with tag t has corner q at x = t, y = j, z = q, so
// every value read back tells where it came from.
void AddFrame(MeshObjectX& part, int32_t triangles, float tag) {
    MeshFrame frame;
    for (int32_t j = 0; j < triangles; ++j) {
        for (int32_t q = 0; q < 3; ++q) {
            MeshVertex v;
            v.x = tag, v.y = float(j), v.z = float(q);
            v.u = 0.25f, v.v = -0.5f;
            v.nx = 0, v.ny = 1, v.nz = 0;
            // Triangle 1 carries kGroupStrip instead of an ordinary colour, to check how a marker
            // value comes back through the query.
            v.colourCode = j == 1 ? kGroupStrip : 0x00123456u;
            frame.triangles.Append(v);
        }
    }
    part.frames.Append(frame);
}

class FaceQueryTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The query functions find the context only through this global, so it must be set before
        // any of them is called. context_ keeps the context alive for the whole test.
        gContext3D = context_.get();
        Object3DSlot& slot = *context_->Slot(9);
        slot.parts.Reserve(3);
        slot.parts.count = 3;
        AddFrame(slot.parts[0], 4, 100);
        // Part 1 has no frames at all; part 2 has two.
        AddFrame(slot.parts[2], 6, 200);
        AddFrame(slot.parts[2], 2, 300);
    }
    std::unique_ptr<Rainbows3D> context_ = std::make_unique<Rainbows3D>(nullptr);
};

// The first index is the corner, 0 to 2. The second is one of the nine values stored for that
// corner.
double At(NumArray& array, int32_t corner, int32_t value) { return *array.ElementAt(corner, value); }

bool AllZero(NumArray& array) {
    for (int32_t q = 0; q < 3; ++q)
        for (int32_t v = 0; v < 9; ++v)
            if (At(array, q, v) != 0) return false;
    return true;
}

TEST_F(FaceQueryTest, CountsFrameZeroOverThePartsThatHaveIt) {
    // Frame 0 holds 4 + 0 + 6 = 10 triangles, with the frameless part adding none. Empty slot 8
    // and out-of-range numbers 4096 and -1 all count 0.
    EXPECT_EQ(CmdCountFaces(9), 10.0);
    EXPECT_EQ(CmdCountFaces(8), 0.0);
    EXPECT_EQ(CmdCountFaces(4096), 0.0);
    EXPECT_EQ(CmdCountFaces(-1), 0.0);
}

TEST_F(FaceQueryTest, FaceNumbersRunAcrossTheParts) {
    struct Case {
        double frame, face;
        float tag;  // 0: no face
        int32_t triangle;
    };
    // Face 4 is part 2's triangle 0, because part 0 takes faces 0 to 3, and face 10 is past the 10
    // that exist. Fractional numbers truncate toward zero, so 2.7 gives face 2 and -0.5 gives face
    // 0, while -1 gives no face.
    const Case cases[] = {
        {0, 0, 100, 0}, {0, 3, 100, 3}, {0, 4, 200, 0}, {0, 5, 200, 1}, {0, 9, 200, 5}, {0, 10, 0, 0},
        {0, 2.7, 100, 2}, {0, -0.5, 100, 0}, {0, -1, 0, 0},
        // Frame 1 exists only in part 2: its faces start at 0.
        {1, 0, 300, 0}, {1, 1, 300, 1}, {1, 2, 0, 0}, {2, 0, 0, 0}, {-1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " face " << c.face);
        NumArray face;
        CmdGetFace(9, c.frame, c.face, face);
        // The array is 3 by 9 even when no face matches.
        ASSERT_EQ(face.shape.size0, 3);
        ASSERT_EQ(face.shape.size1, 9);
        if (c.tag == 0) {
            EXPECT_TRUE(AllZero(face));
            continue;
        }
        for (int32_t q = 0; q < 3; ++q) {
            // For each corner, values 0 to 2 are the position, 3 and 4 the texture coordinates, 5
            // the colour code and 6 to 8 the normal.
            EXPECT_EQ(At(face, q, 0), c.tag);
            EXPECT_EQ(At(face, q, 1), c.triangle);
            EXPECT_EQ(At(face, q, 2), q);
            EXPECT_EQ(At(face, q, 3), 0.25);
            EXPECT_EQ(At(face, q, 4), -0.5);
            // The colour code is read as an unsigned 32-bit number converted to double, so the
            // strip marker comes back as a large positive value, not a negative one.
            EXPECT_EQ(At(face, q, 5), c.triangle == 1 ? 4294967294.0 : double(0x00123456u));
            EXPECT_EQ(At(face, q, 6), 0.0);
            EXPECT_EQ(At(face, q, 7), 1.0);
            EXPECT_EQ(At(face, q, 8), 0.0);
        }
    }
}

TEST_F(FaceQueryTest, ArraysAreRedimensionedAndEmptySlotsGiveZeros) {
    NumArray face;
    // The array starts one-dimensional with a nonzero element. The query must reshape it to 3 by 9
    // and zero it, both for empty slot 3 and for out-of-range slot 5000.
    face.Dimension(20);
    *face.ElementAt(5) = 7;
    CmdGetFace(3, 0, 0, face);
    EXPECT_EQ(face.shape.size0, 3);
    EXPECT_EQ(face.shape.size1, 9);
    EXPECT_TRUE(AllZero(face));
    CmdGetFace(5000, 0, 0, face);
    EXPECT_TRUE(AllZero(face));
}

}  // namespace
