/*
 * Tests the 3D context's table of object slots: its starting state, how the frame flag is stored,
 * which object numbers name a slot, and how slots are loaded, replaced, cleared and reused without
 * leaking. It also covers clearing the global display's depth buffer and saving a slot's part zero
 * to a binary file. The Load helper acts as a loader would: it clears the slot, sets up one part,
 * fills it through FillPart and only then marks the slot in use. Two fixtures build on EngineTest.
 * One points gDisplay at a depth buffer the test owns. The other makes a temporary directory and
 * removes it in TearDown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "device/display_device.h"
#include "engine3d/context3d.h"
#include "support/engine_state.h"

namespace {

// Each test builds its own context on the heap, with a null constructor argument. The unique_ptr
// destroys it when the test ends.
std::unique_ptr<Rainbows3D> NewContext() { return std::make_unique<Rainbows3D>(nullptr); }

// Appends `frames` frames, each holding `vertices` packed vertices and the same number of default
// triangles. Each packed vertex's first two bytes are the vertex index and the frame index, so the
// frames differ. It then adds one colour and one texture coordinate pair. uint8_t truncates
// indices above 255, but every caller here stays below that.
void FillPart(MeshObjectX& part, int32_t frames, int32_t vertices) {
    for (int32_t f = 0; f < frames; ++f) {
        MeshFrame frame;
        for (int32_t i = 0; i < vertices; ++i) {
            frame.packed.Append(PackedVertex{uint8_t(i), uint8_t(f), 0, 5, 0, 0, 0});
            frame.triangles.Append(MeshVertex{});
        }
        part.frames.Append(frame);
    }
    part.colours.Append(0x00FF00FFu);
    part.texU.Append(0);
    part.texV.Append(0);
}

// What a loader does: empty the slot, then fill one part.
void Load(Object3DSlot& slot, int32_t frames, int32_t vertices) {
    // Clearing first makes a reload start from an empty slot rather than adding to the parts
    // already there.
    slot.Clear();
    slot.parts.Reserve(1);
    // Reserve only makes room. Setting count by hand is what makes parts[0] addressable.
    slot.parts.count = 1;
    FillPart(slot.parts[0], frames, vertices);
    // The slot is marked in use only after its part has been filled.
    slot.inUse = 1;
}

TEST(ContextTest, StartsWithEveryObjectSlotEmpty) {
    auto context = NewContext();
    // Only the first 4096 entries are object slots. The spare capacity up to 4224 is not reachable
    // through Slot, as the next test shows with 4223.
    EXPECT_EQ(context->slots.count, 4096);
    EXPECT_EQ(context->slots.capacity, 4224);
    for (const Object3DSlot& slot : context->slots) {
        ASSERT_EQ(slot.inUse, 0);
        ASSERT_EQ(slot.multiPart, 0);
        ASSERT_EQ(slot.parts.count, 0);
        ASSERT_EQ(slot.textures.count, 0);
    }
    EXPECT_EQ(context->frameFlag, 0);
    EXPECT_EQ(context->depth, 0);
    // Unlike the other fields, normalMode starts at 2 rather than 0.
    EXPECT_EQ(context->normalMode, 2);
}

TEST(ContextTest, FrameFlagKeepsTheLowByte) {
    auto context = NewContext();
    context->SetFrameFlag(0);
    EXPECT_EQ(context->frameFlag, 0);
    // 257 is 0x101, so keeping only the low byte leaves 1.
    context->SetFrameFlag(257);
    EXPECT_EQ(context->frameFlag, 1);
}

TEST(ContextTest, ObjectNumbersOutsideTheSlotsNameNoSlot) {
    auto context = NewContext();
    // -1 and 4096 lie just outside the slot count, 4223 lies inside the capacity but past the
    // count, and 1 << 30 is far out. All of them must give nullptr.
    for (int32_t n : {-1, 4096, 4223, 1 << 30}) EXPECT_EQ(context->Slot(n), nullptr) << n;
    EXPECT_EQ(context->Slot(0), &context->slots[0]);
    EXPECT_EQ(context->Slot(4095), &context->slots[4095]);
    // Saving an object number with no slot reports failure with 0.
    EXPECT_EQ(context->SaveObject("never-written.zzm", 4096), 0);
}

TEST(ContextTest, SlotsAreFilledReplacedFreedAndReused) {
    auto context = NewContext();
    Object3DSlot& slot = *context->Slot(7);
    Load(slot, 2, 6);
    ASSERT_EQ(slot.parts.count, 1);
    EXPECT_EQ(slot.parts[0].frames.count, 2);

    // Three frames after reloading, not 2 + 3 = 5, shows that the reload dropped the old frames.
    // Frame 2 having 9 vertices shows the new size took effect.
    Load(slot, 3, 9);  // replace
    EXPECT_EQ(slot.parts[0].frames.count, 3);
    EXPECT_EQ(slot.parts[0].frames[2].packed.count, 9);

    slot.textures.Append(0);
    slot.multiPart = 1;
    // Clear must reset both flags and release the part and texture arrays; a null data pointer
    // shows the storage is gone, not just the count.
    slot.Clear();  // free
    EXPECT_EQ(slot.inUse, 0);
    EXPECT_EQ(slot.multiPart, 0);
    EXPECT_EQ(slot.parts.data, nullptr);
    EXPECT_EQ(slot.textures.data, nullptr);
    EXPECT_EQ(slot.textures.count, 0);
    // A second Clear on an already empty slot must do no harm.
    slot.Clear();  // clearing an empty slot leaves it empty

    Load(slot, 1, 3);  // reuse
    EXPECT_EQ(slot.inUse, 1);
    EXPECT_EQ(slot.parts[0].frames[0].packed.count, 3);
}

// Run under AddressSanitizer, any storage a rebuild or the context's
// destruction failed to free is reported as a leak.
TEST(ContextTest, ManyRebuildsAndTheContextsEndLeaveNothingBehind) {
    auto context = NewContext();
    // Over 200 rounds, slots 0 to 4 are reloaded in turn with 1 to 3 frames each, so every slot
    // keeps being freed and refilled at a different size.
    for (int round = 0; round < 200; ++round) {
        Load(*context->Slot(round % 5), 1 + round % 3, 12);
        // Building by code empties the parts but keeps their storage.
        Object3DSlot& built = *context->Slot(100);
        // The part in slot 100 is created only in the first round. Later rounds refill that same
        // part.
        if (built.parts.count == 0) {
            built.parts.Reserve(1);
            built.parts.count = 1;
        }
        built.parts[0].Clear(0);
        // Refilling with 30 to 36 vertices makes the kept storage both grow and shrink from round
        // to round.
        FillPart(built.parts[0], 1, 30 + round % 7);
    }
    // Destroying the context here, inside the test, means any storage its destruction leaves
    // behind is reported against this test.
    context.reset();
}

class DepthBufferTest : public EngineTest {
protected:
    // gDisplay keeps a raw pointer into buffer_, so that pointer is valid only while this fixture
    // is alive.
    void SetUp() override {
        EngineTest::SetUp();
        buffer_.assign(8 * 6, 0);
        gDisplay.depthBuffer = buffer_.data();
        gDisplay.width = 8;
        gDisplay.height = 6;
    }
    std::vector<uint16_t> buffer_;
};

TEST_F(DepthBufferTest, ClearsToTheFarValue) {
    // The buffer starts as zeros, so finding 0xFFFF in all 48 entries shows ClearDepthBuffer wrote
    // every one of width × height cells.
    NewContext()->ClearDepthBuffer();
    for (uint16_t value : buffer_) ASSERT_EQ(value, 0xFFFF);
}

class SaveObjectTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable char
        // array, not a string literal.
        char pattern[] = "/tmp/engine3d-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // remove_all also deletes any model files a test wrote.
        std::filesystem::remove_all(dir_);
        EngineTest::TearDown();
    }

    static std::vector<uint8_t> Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the file byte for byte through istreambuf_iterator, which skips no whitespace. A
        // missing file gives an empty vector.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path dir_;
};

TEST_F(SaveObjectTest, WritesPartZeroAsABinaryModel) {
    auto context = NewContext();
    Object3DSlot& slot = *context->Slot(3);
    // Two parts are made, but only part 0 is filled by hand. The exact bytes expected below come
    // from part 0 alone.
    slot.parts.Reserve(2);
    slot.parts.count = 2;
    MeshObjectX& part = slot.parts[0];
    part.colours.Append(0x000000FFu);
    part.colours.Append(kGroupFan);
    part.texU.Append(1.0f);
    part.texV.Append(0.5f);
    MeshFrame frame;
    frame.scale[0] = 1.0f;
    frame.scale[1] = 2.0f;
    frame.scale[2] = -1.0f;
    frame.packed.Append(PackedVertex{1, 2, 3, 5, 9, 9, 0});
    part.frames.Append(frame);
    FillPart(slot.parts[1], 4, 4);  // only part 0 is saved

    const std::filesystem::path path = dir_ / "cube.zzm";
    { std::ofstream(path) << "an older, longer model that the save replaces"; }
    // The file already holds longer text, so the exact comparison below also shows that the save
    // truncates the file rather than overwriting it in place. A return of 1 means success.
    ASSERT_EQ(context->SaveObject(path.c_str(), 3), 1);

    const std::vector<uint8_t> expected = {
        0x17, 0xB3, 0xC6, 0x00,                          // magic
        0x52, 0xB8, 0x1E, 0x85, 0xEB, 0x51, 0xF0, 0x3F,  // 1.02
        1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,              // frames, colours, texture coordinates
        0xFF, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF,           // colour table
        0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F,                 // u 1.0, v 0.5
        1, 0, 0, 0,                                      // one packed vertex
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // offset
        0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x80, 0xBF,  // scale 1, 2, -1
        1, 2, 3, 5, 0,                                   // qx qy qz normal colour
    };
    // The whole file is compared byte for byte, so any change to field order, width or byte order
    // fails. The four frames of part 1 must not appear.
    EXPECT_EQ(Read(path), expected);
}

TEST_F(SaveObjectTest, SlotWithoutPartsWritesNothingAndFails) {
    auto context = NewContext();
    const std::filesystem::path path = dir_ / "empty.zzm";
    // Slot 0 has no parts, so the save returns 0, and no file exists afterwards. This means it
    // checks for parts before creating the file.
    EXPECT_EQ(context->SaveObject(path.c_str(), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SaveObjectTest, UnwritablePlaceFails) {
    auto context = NewContext();
    Load(*context->Slot(1), 1, 3);
    const std::filesystem::path path = dir_ / "no-such-dir" / "model.zzm";
    EXPECT_EQ(context->SaveObject(path.c_str(), 1), 0);
    // The failed save must leave nothing at all in the temporary directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
