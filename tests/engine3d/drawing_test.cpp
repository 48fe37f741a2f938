// The 3D engine's side of drawing: the depth buffer it clears and the
// display lists its meshes hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "device/display_device.h"
#include "engine3d/context3d.h"
#include "engine3d/display_lists.h"
#include "softgl/display_list.h"
#include "softgl/soft_gl_state.h"
#include "support/engine_state.h"
#include "tests/softgl/pixel_target.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 24;

class DrawingTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        colour_.assign(kWidth * kHeight, 0);
        depth_.assign(kWidth * kHeight, 0);
        gDisplay.depthBuffer = depth_.data();
        gDisplay.width = kWidth;
        gDisplay.height = kHeight;
        DrawSoftGlInto(colour_.data(), depth_.data(), kWidth, kHeight);
        GlCullFace(0);
    }

    // A white triangle over the upper left of the target, at depth z = 0.
    static void DrawTriangle() {
        const float data[] = {
            1, 1, 0, 0, 0, 1, 1, 1, 1,  //
            30, 1, 0, 0, 0, 1, 1, 1, 1,  //
            1, 20, 0, 0, 0, 1, 1, 1, 1,  //
        };
        GlDrawVertexArray(kGlTriangles, 3, data, 1, 0, 0, 1, 0);
    }

    int32_t DrawnPixels() const {
        int32_t drawn = 0;
        for (uint16_t pixel : colour_) drawn += pixel != 0;
        return drawn;
    }
    std::vector<uint16_t> colour_, depth_;
};

TEST_F(DrawingTest, DepthTestedDrawingDrawsAfterTheDepthBufferIsCleared) {
    GlSetDepthTest(1);
    DrawTriangle();  // a depth buffer of zeros lets nothing through
    ASSERT_EQ(DrawnPixels(), 0);

    std::make_unique<Rainbows3D>(nullptr)->ClearDepthBuffer();
    DrawTriangle();
    EXPECT_GT(DrawnPixels(), 100);
}

TEST_F(DrawingTest, TheComposedLevelGoesOntoTheGlMatrixStack) {
    auto context = std::make_unique<Rainbows3D>(nullptr);
    context->ResetLevelZero();
    context->SetMovement(1, 2, -3);
    context->SetScale(2, 2, 2);
    GlLoadIdentity();
    context->ApplyTransformToGl();
    // The front end keeps 16.16 matrices in rows: translation in the last column.
    const int32_t* top = gSoftGl.matrixStack[gSoftGl.stackDepth];
    EXPECT_EQ(top[0], 2 << 16);
    EXPECT_EQ(top[3], 1 << 16);
    EXPECT_EQ(top[7], 2 << 16);
    EXPECT_EQ(top[11], -3 * 65536);
}

void RecordFrames(MeshObjectX& part) {
    part.PrepareDisplayLists();
    for (int32_t number : part.displayLists) {
        GlNewList(number);
        const float data[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1};
        GlDrawVertexArray(kGlTriangles, 3, data, 1, 0, 0, 1, 0);
        GlEndList();
    }
}

void Load(Object3DSlot& slot, int32_t frames) {
    slot.Clear();
    slot.parts.Reserve(1);
    slot.parts.count = 1;
    for (int32_t f = 0; f < frames; ++f) {
        MeshFrame frame;
        slot.parts[0].frames.Append(frame);
    }
    RecordFrames(slot.parts[0]);
    slot.inUse = 1;
}

TEST_F(DrawingTest, RebuildsAndReloadsReuseTheirDisplayLists) {
    auto context = std::make_unique<Rainbows3D>(nullptr);
    Load(*context->Slot(0), 3);
    Load(*context->Slot(1), 2);
    const int32_t listsInUse = gSoftGl.lists.count;
    EXPECT_EQ(listsInUse, 5);
    for (int round = 0; round < 100; ++round) {
        RecordFrames(context->Slot(0)->parts[0]);  // rebuild in place
        Load(*context->Slot(1), 1 + round % 3);    // reload with 1..3 frames
        Load(*context->Slot(2 + round % 4), 1);    // objects come and go
        context->Slot(2 + (round + 2) % 4)->Clear();
    }
    // At most 3 + 3 + 3 lists were alive at once (slot 0, slot 1, and three
    // one-frame objects just before one of them is cleared).
    EXPECT_LE(gSoftGl.lists.count, 9);
    // Every list a mesh holds is its own.
    std::vector<int32_t> held;
    for (const Object3DSlot& slot : context->slots)
        for (const MeshObjectX& part : slot.parts)
            for (int32_t number : part.displayLists) held.push_back(number);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end());
    context.reset();
    EXPECT_EQ(RecycledDisplayListCount(), gSoftGl.lists.count);
}

}  // namespace
