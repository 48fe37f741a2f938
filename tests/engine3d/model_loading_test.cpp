// Model files, mesh compilation, building by code and scene lists.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine3d/commands3d.h"
#include "engine3d/context3d.h"
#include "engine3d/model_file.h"
#include "engine3d/scene_list.h"
#include "files/archive.h"
#include "files/archive_builder.h"
#include "files/files_test_util.h"
#include "files/ini_file.h"
#include "files/le_bytes.h"
#include "gfx2d/image_writer.h"
#include "runtime/int_math.h"
#include "softgl/soft_gl_state.h"
#include "support/engine_state.h"
#include "support/memory_limit.h"

using namespace filestest;

namespace {

class ModelTest : public EngineTest {
protected:
    // Each test gets its own scratch directory and a new context, which engine code reaches
    // through gContext3D.
    void SetUp() override {
        EngineTest::SetUp();
        dir_.Enter();
        context_ = std::make_unique<Rainbows3D>(nullptr);
        context_->normalMode = 0;
        gContext3D = context_.get();
    }
    void TearDown() override {
        // The context is freed before the base teardown runs.
        context_.reset();
        EngineTest::TearDown();
    }

    // Reads bytes saved as name; what the reader printed goes to *printed.
    int32_t ReadBytes(MeshObjectX& mesh, const Bytes& bytes, std::string* printed = nullptr) {
        WriteFile("m.zzm", bytes);
        CaptureStdout();
        const int32_t result = ReadModelFile(mesh, "m.zzm");
        const std::string out = GetCapturedStdout();
        if (printed != nullptr) *printed = out;
        return result;
    }

    // Two strips of two triangles in slot n: one red, one textured white.
    void BuildQuads(int32_t n) {
        // The arguments are x, y, z, u, v and a colour code whose low byte is red. NewGroup starts
        // a second strip, so the four-vertex strip gives two triangles and the three-vertex strip
        // gives one.
        context_->BeginObject(n, 1);
        context_->AddVertex(0, 0, 0, 0, 0, 0x0000FF);
        context_->AddVertex(4, 0, 0, 1, 0, 0x0000FF);
        context_->AddVertex(0, 2, 1, 0, 1, 0x0000FF);
        context_->AddVertex(4, 2, 1, 1, 1, 0x0000FF);
        context_->NewGroup(1);
        context_->AddVertex(0, 0, 3, 0, 0, 0xFFFFFF);
        context_->AddVertex(4, 0, 3, 1, 0, 0xFFFFFF);
        context_->AddVertex(0, 2, 3, 0, 1, 0xFFFFFF);
        context_->EndObject();
    }

    ScratchDir dir_;
    std::unique_ptr<Rainbows3D> context_;
};

// Compares only what a model file stores: the tables, each frame's offset and scale, and each
// packed vertex byte for byte. Triangles, bounds and hasNormals are left out, so a mesh read from
// disk can be checked against one built in memory.
void ExpectSameMesh(const MeshObject& a, const MeshObject& b) {
    ASSERT_EQ(a.frames.count, b.frames.count);
    ASSERT_EQ(a.colours.count, b.colours.count);
    ASSERT_EQ(a.texU.count, b.texU.count);
    for (int32_t i = 0; i < a.colours.count; ++i) EXPECT_EQ(a.colours[i], b.colours[i]);
    for (int32_t i = 0; i < a.texU.count; ++i) {
        EXPECT_EQ(a.texU[i], b.texU[i]);
        EXPECT_EQ(a.texV[i], b.texV[i]);
    }
    for (int32_t f = 0; f < a.frames.count; ++f) {
        const MeshFrame& x = a.frames[f];
        const MeshFrame& y = b.frames[f];
        ASSERT_EQ(x.packed.count, y.packed.count);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(x.offset[axis], y.offset[axis]);
            EXPECT_EQ(x.scale[axis], y.scale[axis]);
        }
        for (int32_t k = 0; k < x.packed.count; ++k) {
            const PackedVertex& p = x.packed[k];
            const PackedVertex& q = y.packed[k];
            EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0) << "vertex " << k;
        }
    }
}

TEST_F(ModelTest, BuiltMeshSavesAndReadsBackEqual) {
    BuildQuads(7);
    const MeshObjectX& built = context_->Slot(7)->parts[0];
    // Strip of four gives two triangles, strip of three one.
    EXPECT_EQ(built.frames[0].triangles.count, 9);
    ASSERT_EQ(context_->SaveObject("saved.zzm", 7), 1);

    MeshObjectX read;
    ASSERT_EQ(ReadModelFile(read, "saved.zzm"), 1);
    ExpectSameMesh(built, read);
    // The text reader, by contrast, leaves this at 0.
    EXPECT_EQ(read.hasNormals, 1);
    // The binary reader's tables grow one at a time.
    EXPECT_EQ(read.colours.capacity, read.colours.count + 1);
    EXPECT_EQ(read.frames[0].packed.capacity, read.frames[0].packed.count + 1);

    // Loaded into a slot, it compiles to the same triangles.
    ASSERT_EQ(context_->LoadObject("saved.zzm", 8), 1);
    const MeshFrame& loaded = context_->Slot(8)->parts[0].frames[0];
    ASSERT_EQ(loaded.triangles.count, 9);
    // Positions and colour codes must match record for record.
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(loaded.triangles[i].x, built.frames[0].triangles[i].x);
        EXPECT_EQ(loaded.triangles[i].colourCode, built.frames[0].triangles[i].colourCode);
    }
}

TEST_F(ModelTest, BuildingByCodePacksStripsAndBoundsThem) {
    BuildQuads(3);
    const Object3DSlot& slot = *context_->Slot(3);
    EXPECT_EQ(slot.inUse, 1);
    const MeshObjectX& part = slot.parts[0];
    const MeshFrame& frame = part.frames[0];
    // x spans 0..4: scale 4/255, so 4 packs to 255 (or just under, in float).
    EXPECT_FLOAT_EQ(frame.scale[0], 4.0f / 255.0f);
    // packed[0] is the strip's group marker, so packed[2] is the second vertex, the one at x = 4.
    EXPECT_GE(frame.packed[2].qx, 254);
    // Strip order (P,Q,R), (R,Q,S).
    const float expectX[] = {0, 4, 0, 0, 4, 4};
    const float expectY[] = {0, 0, 2, 2, 0, 2};
    for (int32_t i = 0; i < 6; ++i) {
        // A tolerance of 0.02 covers one quantisation step of 4/255, about 0.016.
        EXPECT_NEAR(frame.triangles[i].x, expectX[i], 0.02f) << i;
        EXPECT_NEAR(frame.triangles[i].y, expectY[i], 0.02f) << i;
    }
    EXPECT_EQ(frame.triangles[0].red, 1.0f);
    EXPECT_EQ(frame.triangles[0].green, 0.0f);
    // v is negated when expanded.
    EXPECT_EQ(frame.triangles[2].v, -1.0f);
    // The sphere holds every vertex.
    for (const MeshVertex& v : frame.triangles) {
        const float d = std::hypot(v.x - frame.centre[0], v.y - frame.centre[1], v.z - frame.centre[2]);
        EXPECT_LE(d, frame.radius + 1e-4f);
    }

    // Too few records: in use with an empty part.
    context_->BeginObject(4, 0);
    context_->AddVertex(1, 1, 1, 0, 0, 0);
    context_->EndObject();
    EXPECT_EQ(context_->Slot(4)->inUse, 1);
    EXPECT_EQ(context_->Slot(4)->parts[0].frames.count, 0);
    // Without BeginObject nothing is built.
    context_->AddVertex(1, 1, 1, 0, 0, 0);
    context_->EndObject();
    // With no object being built, the stray vertex was not added anywhere.
    EXPECT_EQ(gBuildSlot, -1);
}

TEST_F(ModelTest, WeldedNormalsAreSharedAcrossGroups) {
    // Two triangles meeting at the origin in perpendicular planes.
    auto build = [&](int32_t mode) {
        context_->normalMode = mode;
        context_->BeginObject(1, 0);
        context_->AddVertex(0, 0, 0, 0, 0, 0xFFFFFF);
        context_->AddVertex(1, 0, 0, 0, 0, 0xFFFFFF);
        context_->AddVertex(0, 1, 0, 0, 0, 0xFFFFFF);
        context_->NewGroup(0);
        context_->AddVertex(0, 0, 0, 0, 0, 0xFFFFFF);
        context_->AddVertex(0, 0, 1, 0, 0, 0xFFFFFF);
        context_->AddVertex(1, 0, 0, 0, 0, 0xFFFFFF);
        context_->EndObject();
        const MeshFrame& frame = context_->Slot(1)->parts[0].frames[0];
        // packed[1] and packed[5] are both the origin, each one the first vertex after its group's
        // marker. One triangle lies in z = 0 and the other in y = 0, so their face normals differ.
        return std::pair(frame.packed[1].normalIndex, frame.packed[5].normalIndex);
    };
    const auto welded = build(2);
    // Mode 2 gives coinciding vertices of different groups one shared normal; mode 1 keeps them
    // apart.
    EXPECT_EQ(welded.first, welded.second);
    const auto separate = build(1);
    EXPECT_NE(separate.first, separate.second);
}

// A two-triangle text model, by hand: vertices (0,0,0), (255,0,0), (0,255,0)
// and (255,255,0) span 0..255 on x and y, so scale 1 and offset 0 make the
// packed coordinates the positions themselves. Colour table: the fan marker
// first, then red, then green.
std::string TextModelSource(bool withNormals) {
    // Token order: tag and version (1.1 when each position carries a normal); texture count and
    // (u, v) pairs; polygon count; then for each polygon an RGB colour, a vertex count and
    // (vertex, texture) index pairs; then frame count, vertex count and positions. The CRLF and
    // the # glued to 255 check that line ends and comments end tokens.
    const std::string n = withNormals ? "  0 0 1" : "";
    return std::string("ZZMA ") + (withNormals ? "1.1" : "1.0") +
           "   # version\r\n"
           "2  0 0  1 0.5   # texture coordinates\n"
           "# two polygons\n"
           "2\n"
           "255 0 0 3  0 0  1 1  2 0\n"
           "0 255#a comment glued to a token\n"
           "0 3  0 0  2 1  3 0\n"
           "1 4\n"
           "0 0 0" + n + "\n255 0 0" + n + "\n0 255 0" + n + "\n255 255 0" + n + "\n";
}

TEST_F(ModelTest, TextModelReadsToHandWorkedPackedVertices) {
    struct Expected {
        uint8_t qx, qy, colourIndex;
        float u, v;
    };
    // Each polygon becomes its group marker (colour index 0) followed by its three vertices. The
    // second polygon uses vertices 0, 2 and 3, so entry 7 is (255, 255).
    const Expected expected[] = {
        {0, 0, 0, 0, 0},   {0, 0, 1, 0, 0},     {255, 0, 1, 1, 0.5f}, {0, 255, 1, 0, 0},
        {0, 0, 0, 0, 0},   {0, 0, 2, 0, 0},     {0, 255, 2, 1, 0.5f}, {255, 255, 2, 0, 0},
    };
    for (bool withNormals : {false, true}) {
        MeshObjectX mesh;
        ASSERT_EQ(ReadBytes(mesh, BytesOf(TextModelSource(withNormals))), 1);
        ASSERT_EQ(mesh.colours.count, 3);
        EXPECT_EQ(mesh.colours[0], kGroupFan);
        EXPECT_EQ(mesh.colours[1], 0x0000FFu);
        EXPECT_EQ(mesh.colours[2], 0x00FF00u);
        ASSERT_EQ(mesh.frames.count, 1);
        const MeshFrame& frame = mesh.frames[0];
        ASSERT_EQ(frame.packed.count, 8);
        EXPECT_EQ(frame.scale[0], 1.0f);
        EXPECT_EQ(frame.offset[0], 0.0f);
        for (int32_t k = 0; k < 8; ++k) {
            const PackedVertex& p = frame.packed[k];
            EXPECT_EQ(p.qx, expected[k].qx) << k;
            EXPECT_EQ(p.qy, expected[k].qy) << k;
            EXPECT_EQ(p.qz, 0) << k;
            EXPECT_EQ(p.colourIndex, expected[k].colourIndex) << k;
            // The texture tables run alongside the packed vertices, one (u, v) per entry, with (0,
            // 0) on the markers.
            EXPECT_EQ(mesh.texU[k], expected[k].u) << k;
            EXPECT_EQ(mesh.texV[k], expected[k].v) << k;
            // Table entry 5 is (0, 0, 1); a zero normal picks entry 0.
            if (expected[k].colourIndex != 0) {
                EXPECT_EQ(p.normalIndex, withNormals ? 5 : 0) << k;
            }
        }
        EXPECT_EQ(mesh.hasNormals, 0);
    }
}

TEST_F(ModelTest, EmptyFramesCentreAtTheOrigin) {
    MeshObjectX mesh;
    // A frame record with no vertices, made by raising the count over reserved storage. Its stale
    // centre of 9 must be replaced.
    mesh.frames.Reserve(1);
    mesh.frames.count = 1;
    mesh.frames[0].centre[0] = 9;
    mesh.BuildDisplayLists();
    mesh.ComputeBounds();
    EXPECT_EQ(mesh.frames[0].centre[0], 0.0f);
    EXPECT_EQ(mesh.frames[0].centre[1], 0.0f);
    EXPECT_EQ(mesh.frames[0].radius, 0.0f);
}

// A valid binary model: one colour, three texture coordinates, one frame of
// a triangle; field positions for the hostile cases.
struct BinaryFixture {
    Bytes bytes;
    // The frame, colour and texture counts sit at 12, 16 and 20, after the tag and version. The
    // frame's vertex count follows a 24-byte header, the 4-byte colour and three (u, v) pairs of
    // 4-byte floats: 52. The first vertex follows that count and six 4-byte floats of offset and
    // scale: 80.
    static constexpr size_t kFrameCount = 12, kColourCount = 16, kTexCount = 20;
    static constexpr size_t kVertexCount = 24 + 4 + 24;
    static constexpr size_t kFirstVertex = kVertexCount + 28;
};

BinaryFixture MakeBinary() {
    MeshObjectX mesh;
    mesh.colours.Append(0x00FFFFFF);
    for (int i = 0; i < 3; ++i) {
        mesh.texU.Append(0.5f * static_cast<float>(i));
        mesh.texV.Append(0);
    }
    mesh.frames.Reserve(1);
    mesh.frames.count = 1;
    for (uint8_t i = 0; i < 3; ++i) {
        PackedVertex p;
        // The packed positions are (0, 0), (10, 0) and (20, 10); the other fields keep their
        // default values.
        p.qx = static_cast<uint8_t>(10 * i);
        p.qy = static_cast<uint8_t>(i == 2 ? 10 : 0);
        mesh.frames[0].packed.Append(p);
    }
    return {EncodeModelFile(mesh)};
}

TEST_F(ModelTest, HostileBinaryModelsFailCleanly) {
    using F = BinaryFixture;
    // Each case damages one field of a fresh copy of the valid file. The damage is a count far
    // beyond the file, a colour index of 1 in a one-entry table, a normal index of 162, a cut
    // inside the first vertex, or an unaccepted version.
    auto set32 = [](size_t at, uint32_t value) { return [=](Bytes& b) { lebytes::Store32(b.data() + at, value); }; };
    auto set8 = [](size_t at, uint8_t value) { return [=](Bytes& b) { b[at] = value; }; };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"frame count beyond the file", set32(F::kFrameCount, 0x7FFFFFFF), "# read error\n"},
        {"colour count beyond the file", set32(F::kColourCount, 0x10000000), "# read error\n"},
        {"texture count beyond the file", set32(F::kTexCount, 0x7FFFFFF0), "# read error\n"},
        {"vertex count beyond the file", set32(F::kVertexCount, 0x40000000), "# read error\n"},
        {"colour index outside the table", set8(F::kFirstVertex + 4, 1), "# read error\n"},
        {"normal index outside the table", set8(F::kFirstVertex + 3, 162), "# read error\n"},
        {"cut inside the vertices", [](Bytes& b) { b.resize(F::kFirstVertex + 7); }, "# read error\n"},
        {"version 1.03",
         [](Bytes& b) {
             lebytes::Store32(b.data() + 4, 0x47AE147B);
             lebytes::Store32(b.data() + 8, 0x3FF07AE1);
         },
         "Wrong .zzm version.\n# read error\n"},
    };
    for (const Case& c : cases) {
        Bytes bytes = MakeBinary().bytes;
        c.damage(bytes);
        MeshObjectX mesh;
        std::string printed;
        // A failure must return 0, print the error and then the file name, and leave no frames or
        // colours behind.
        EXPECT_EQ(ReadBytes(mesh, bytes, &printed), 0) << c.what;
        EXPECT_EQ(printed, std::string(c.message) + "m.zzm\n") << c.what;
        EXPECT_EQ(mesh.frames.count, 0) << c.what;
        EXPECT_EQ(mesh.colours.count, 0) << c.what;
    }
    MeshObjectX mesh;
    // The undamaged file reads, so each failure above comes from its damage alone.
    EXPECT_EQ(ReadBytes(mesh, MakeBinary().bytes), 1);
}

TEST_F(ModelTest, HostileTextModelsFailCleanly) {
    const std::string longToken(1024, '7');
    struct Case {
        const char* what;
        std::string text;
        int32_t result;
    };
    // Token order is as in TextModelSource. The first case names vertex 3 in a frame of three
    // vertices, and the texture case names entry 2 of a one-entry table. Missing final tokens read
    // as zero, so the last case still loads.
    const Case cases[] = {
        {"vertex index outside the frame", "ZZMA 1 0 1 0 0 0 3 0 0 1 0 3 0 1 3 0 0 0 1 0 0 0 1 0", 0},
        {"negative vertex index", "ZZMA 1 0 1 0 0 0 3 0 0 1 0 -1 0 1 3 0 0 0 1 0 0 0 1 0", 0},
        {"texture index outside the table", "ZZMA 1 1 0 0 1 0 0 0 3 0 0 1 2 2 0 1 3 0 0 0 1 0 0 0 1 0", 0},
        {"texture count beyond the file", "ZZMA 1 99999999 0 0", 0},
        {"polygon count beyond the file", "ZZMA 1 0 2000000000", 0},
        {"vertex count beyond the file", "ZZMA 1 0 0 1 1e9", 0},
        {"token over 1,023 characters", "ZZMA 1 0 0 1 1 " + longToken + " 0 0", 0},
        {"token of 1,023 characters", "ZZMA 1 0 0 1 1 " + longToken.substr(1) + " 0 0", 1},
        {"version 1.2", "ZZMA 1.2 0 0 0", 0},
        {"no tag", "ZZMB 1.0 0 0 0", 0},
        {"ends early: zeros", "ZZMA 1 0 1 0 0 0 3 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0", 1},
    };
    // Only failing cases check the message and the empty frame table. A 1,023-character token
    // still reads; a 1,024-character one fails.
    for (const Case& c : cases) {
        MeshObjectX mesh;
        std::string printed;
        EXPECT_EQ(ReadBytes(mesh, BytesOf(c.text), &printed), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(printed, "# read error\nm.zzm\n") << c.what;
            EXPECT_EQ(mesh.frames.count, 0) << c.what;
        }
    }
}

TEST_F(ModelTest, FloatsBeyondFixedPointSaturateInTheLists) {
    Bytes bytes = MakeBinary().bytes;
    // Scale x of the frame: 1e30, and NaN on y.
    const float huge = 1e30f;
    const float nan = std::nanf("");
    uint32_t bits;
    std::memcpy(&bits, &huge, 4);
    // Scale x sits at kVertexCount + 16: offset x, y and z come at +4, +8 and +12 after the vertex
    // count, then scale x and y at +16 and +20.
    lebytes::Store32(bytes.data() + BinaryFixture::kVertexCount + 16, bits);
    std::memcpy(&bits, &nan, 4);
    lebytes::Store32(bytes.data() + BinaryFixture::kVertexCount + 20, bits);
    WriteFile("big.zzm", bytes);
    ASSERT_EQ(context_->LoadObject("big.zzm", 2), 1);
    // The frame's display list is looked up in the software GL state, whose vertices hold 32-bit
    // integers.
    const int32_t list = context_->Slot(2)->parts[0].displayLists[0];
    const DisplayList& recorded = gSoftGl.lists[list];
    ASSERT_EQ(recorded.vertices.count, 3);
    EXPECT_EQ(recorded.vertices[1].x, INT32_MAX);  // (10 - 0) x 1e30
    // Vertex 0 has qy 0, and 0 × NaN is NaN, which becomes 0.
    EXPECT_EQ(recorded.vertices[0].y, 0);          // NaN
}

// Scene lists: two textures, two objects, read from a loose directory and
// from an archive appended to a container.
class SceneListTest : public ModelTest {
protected:
    static std::string SceneText() {
        // Section and key names differ in case from the lookups, so they are matched regardless of
        // case. COUNT=3abc reads as 3, and object 2 has no ta entry.
        return ";ZZW scene\n[Textures]\ncount=2\n1=a.bmp\n2=b.png\n"
               "[OBJECTS]\nCOUNT=3abc\n1=one.zzm\n1ta=1\n1tb=-2\n2=two.zzm\n2tb=3\n3=../two.zzm\n";
    }
    static Bytes ModelOne() { return BytesOf(TextModelSource(false)); }
    static Bytes ModelTwo() { return MakeBinary().bytes; }
    static Bytes Image(const char* name) {
        const uint8_t pixels[4 * 3] = {};
        // Writes a 2 × 2 image of zero pixels and returns its bytes for packing into the archive.
        EXPECT_EQ(WriteBgrImageFile(name, pixels, 2, 2, 2, 2, 1, 0), 1);
        return ReadFile(name);
    }

    void ExpectScene(int32_t n) {
        const Object3DSlot& slot = *context_->Slot(n);
        EXPECT_EQ(slot.inUse, 1);
        EXPECT_EQ(slot.multiPart, 1);
        EXPECT_EQ(slot.textures.count, 2);
        ASSERT_EQ(slot.parts.count, 3);
        MeshObjectX one, two;
        WriteFile("one_ref.zzm", ModelOne());
        WriteFile("two_ref.zzm", ModelTwo());
        // The reference meshes are the same model bytes read directly, so each part must equal
        // what the plain reader gives.
        ASSERT_EQ(ReadModelFile(one, "one_ref.zzm"), 1);
        ASSERT_EQ(ReadModelFile(two, "two_ref.zzm"), 1);
        ExpectSameMesh(slot.parts[0], one);
        ExpectSameMesh(slot.parts[1], two);
        EXPECT_EQ(slot.parts[0].frames[0].triangles.count, 6);
        // "../two.zzm" leaves the list's directory: refused, an empty part.
        EXPECT_EQ(slot.parts[2].frames.count, 0);
        // A positive texture number is lowered by one (1 to 0, 3 to 2). Negative and missing
        // values stay as they are, a missing one reading as 0.
        EXPECT_EQ(slot.parts[0].textureA, 0);
        EXPECT_EQ(slot.parts[0].textureB, -2);
        EXPECT_EQ(slot.parts[1].textureA, 0);
        EXPECT_EQ(slot.parts[1].textureB, 2);
    }
};

TEST_F(SceneListTest, LooseDirectoryAndArchiveGiveTheSameObjects) {
    ASSERT_EQ(mkdir("scene", 0755), 0);
    WriteFile("scene/list.zzw", BytesOf(SceneText()));
    WriteFile("scene/one.zzm", ModelOne());
    WriteFile("scene/two.zzm", ModelTwo());
    WriteFile("two.zzm", ModelOne());  // what "../two.zzm" would reach
    const Bytes bmp = Image("scene/a.bmp");
    const Bytes png = Image("scene/b.png");
    ArchiveHandle archive;
    gDataArchive = &archive;
    CaptureStdout();
    // Model names in the list are looked up in the list's own directory, scene/.
    CmdLoadObject(DynString("scene/list.zzw"), 5);
    GetCapturedStdout();
    ExpectScene(5);

    // The same files as archive members, nothing loose.
    ASSERT_EQ(mkdir("out", 0755), 0);
    SetExtractDirectory((dir_ / "out").c_str());
    const BuiltContainer container =
        BuildContainer(BytesOf("container"), {{"list.zzw", PackMember(BytesOf(SceneText()))},
                                              {"one.zzm", PackMember(ModelOne())},
                                              {"two.zzm", PackMember(ModelTwo())},
                                              {"a.bmp", PackMember(bmp)},
                                              {"b.png", PackMember(png)}});
    WriteFile("game.gpe", container.bytes);
    // With the container set, the packed/ name is found among the archive members, since no loose
    // file has that name.
    archive.SetContainer("game.gpe");
    CaptureStdout();
    CmdLoadObject(DynString("packed/list.zzw"), 6);
    GetCapturedStdout();
    ExpectScene(6);
    // The global pointer is cleared before the local archive goes out of scope.
    gDataArchive = nullptr;
    archive.Reset();
    SetExtractDirectory(nullptr);
}

TEST_F(SceneListTest, MissingFilesAndBadNames) {
    ArchiveHandle archive;
    gDataArchive = &archive;
    CaptureStdout();
    // Nothing of that name: the slot is left alone.
    BuildQuads(9);
    // A missing file leaves slot 9 as BuildQuads left it.
    CmdLoadObject(DynString("nothing.zzm"), 9);
    EXPECT_EQ(context_->Slot(9)->inUse, 1);
    // A list with only its tag is an empty scene.
    WriteFile("empty.zzw", BytesOf(";ZZW"));
    CmdLoadObject(DynString("empty.zzw"), 9);
    EXPECT_EQ(context_->Slot(9)->inUse, 1);
    EXPECT_EQ(context_->Slot(9)->multiPart, 1);
    EXPECT_EQ(context_->Slot(9)->parts.count, 0);
    // Absolute names and names too long for a buffer are refused.
    WriteFile("abs.zzw", BytesOf(";ZZW\n[objects]\ncount=2\n1=" + dir_.Path() + "/two.zzm\n2=" +
                                 std::string(1100, 'x') + "\n"));
    // two.zzm does exist at the absolute path, so the empty part comes from refusing the name, not
    // from a missing file.
    WriteFile("two.zzm", ModelTwo());
    CmdLoadObject(DynString("abs.zzw"), 9);
    ASSERT_EQ(context_->Slot(9)->parts.count, 2);
    EXPECT_EQ(context_->Slot(9)->parts[0].frames.count, 0);
    EXPECT_EQ(context_->Slot(9)->parts[1].frames.count, 0);
    // A model without vertices does not load.
    MeshObjectX empty;
    empty.frames.Reserve(1);
    empty.frames.count = 1;
    WriteModelFile(empty, "novertex.zzm");
    // A frame with no vertices makes the load fail, leaving the slot out of use with one part.
    EXPECT_EQ(context_->LoadObject("novertex.zzm", 9), 0);
    EXPECT_EQ(context_->Slot(9)->inUse, 0);
    EXPECT_EQ(context_->Slot(9)->parts.count, 1);
    // Object numbers outside the slots are ignored.
    CmdLoadObject(DynString("two.zzm"), 4096);
    CmdLoadObject(DynString("two.zzm"), -1);
    GetCapturedStdout();
    gDataArchive = nullptr;
}

// Scene lists written at random: sections and keys in any letter case,
// repeated sections and keys, counts and texture numbers of any sign, names
// of models that are there and of ones that are not. What loads is what the
// plain walk of GetSceneListValue reads from the same document, and every
// table of a loaded part is as large as what it holds.
TEST_F(SceneListTest, RandomListsLoadWhatTheirEntriesSay) {
    // Model k holds k + 1 triangles (text form for odd k, binary for even).
    constexpr int kModels = 4;
    for (int k = 0; k < kModels; ++k) {
        // Model k has k + 1 polygons over vertices 0, t + 1 and t + 2 of a frame of k + 3
        // vertices, so every index is in range. Odd k are saved as text, even k as the binary
        // encoding of the same mesh.
        std::string text = "ZZMA 1.0 0 " + std::to_string(k + 1);
        for (int t = 0; t <= k; ++t) text += " 255 0 0 3 0 0 " + std::to_string(t + 1) + " 0 " + std::to_string(t + 2) + " 0";
        text += " 1 " + std::to_string(k + 3);
        for (int v = 0; v < k + 3; ++v) text += " " + std::to_string(v) + " " + std::to_string(v * v % 5) + " 1";
        MeshObjectX mesh;
        ASSERT_EQ(ReadModelBytes(mesh, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "m"), 1);
        WriteFile("m" + std::to_string(k) + ".zzm", k % 2 == 1 ? BytesOf(text) : EncodeModelFile(mesh));
    }
    // The fixed seed makes the 40 lists the same on every run.
    std::mt19937 random(34);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    auto anyCase = [&](std::string text) {
        for (char& c : text)
            if (pick(2) == 1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    for (int round = 0; round < 40; ++round) {
        std::string list = ";ZZW round " + std::to_string(round) + "\n";
        for (int section = 0, sections = 1 + pick(4); section < sections; ++section) {
            // About one section in four has another name, which must be ignored.
            list += "[" + anyCase(pick(4) == 0 ? "other" : pick(3) == 0 ? "textures" : "objects") + "]\n";
            for (int entry = 0, entries = pick(30); entry < entries; ++entry) {
                const int i = 1 + pick(12);
                switch (pick(5)) {
                    // Counts run from −2 to 11 and texture numbers from −3 to 3, and tb values
                    // carry a trailing x. Model names include m4.zzm, which does not exist.
                    case 0: list += anyCase("count") + "=" + std::to_string(pick(14) - 2) + "\n"; break;
                    case 1: list += std::to_string(i) + anyCase("ta") + "=" + std::to_string(pick(7) - 3) + "\n"; break;
                    case 2: list += std::to_string(i) + anyCase("tb") + "=" + std::to_string(pick(7) - 3) + "x\n"; break;
                    default: list += std::to_string(i) + "=" + anyCase("m" + std::to_string(pick(kModels + 1)) + ".zzm") + "\n";
                }
            }
        }
        WriteFile("list.zzw", BytesOf(list));
        CaptureStdout();
        ASSERT_EQ(context_->LoadObject("list.zzw", 3), 1);
        GetCapturedStdout();

        IniFile document;
        DynString name("list.zzw");
        document.Load(name);
        auto number = [&document](const char* section, const std::string& key) {
            // Values are parsed with strtod, so trailing text such as the x is ignored, then
            // converted with intmath::ToInt32.
            return intmath::ToInt32(std::strtod(GetSceneListValue(document, section, key.c_str()).CStr(), nullptr));
        };
        auto textureNumber = [&](const std::string& key) {
            const int32_t n = number("objects", key);
            return n > 0 ? n - 1 : n;
        };
        const Object3DSlot& slot = *context_->Slot(3);
        // A negative count acts as zero.
        const int32_t objects = std::max(0, number("objects", "count"));
        EXPECT_EQ(slot.textures.count, std::max(0, number("textures", "count"))) << list;
        ASSERT_EQ(slot.parts.count, objects) << list;
        for (int32_t i = 1; i <= objects; ++i) {
            const std::string key = std::to_string(i);
            const std::string model = GetSceneListValue(document, "objects", key.c_str()).CStr();
            int triangles = 0;
            for (int k = 0; k < kModels; ++k)
                if (strcasecmp(model.c_str(), ("m" + std::to_string(k) + ".zzm").c_str()) == 0) triangles = k + 1;
            const MeshObjectX& part = slot.parts[i - 1];
            EXPECT_EQ(part.textureA, textureNumber(key + "ta")) << list << "object " << i;
            EXPECT_EQ(part.textureB, textureNumber(key + "tb")) << list << "object " << i;
            ASSERT_EQ(part.frames.count, triangles > 0 ? 1 : 0) << list << "object " << i;
            if (triangles == 0) continue;
            const MeshFrame& frame = part.frames[0];
            EXPECT_EQ(frame.triangles.count, 3 * triangles) << list << "object " << i;
            // Each table must be sized near its contents, not to a growth default. A part of t
            // triangles holds 4t packed vertices (a marker plus three per polygon) and 3t triangle
            // records, and the reader's count + 1 capacity gives at most 4t + 1.
            for (const int32_t capacity : {part.frames.capacity, frame.packed.capacity, frame.triangles.capacity,
                                           part.texU.capacity, part.displayLists.capacity})
                EXPECT_LE(capacity, 4 * triangles + 1) << list << "object " << i;
        }
        if (objects > 0) {
            EXPECT_EQ(slot.parts.capacity, objects + 1);
        }
    }
}

// A model too large for the memory there is fails like an unreadable one,
// whether it is too large to read or to compile, alone or in a scene list;
// the recording of display lists is not left open, and a small model still
// loads after it.
TEST_F(ModelTest, ModelsTooLargeForMemoryFailCleanly) {
    if (!MemoryLimitsWork()) GTEST_SKIP() << "address-space limits do not take effect here";
    // 60 MiB that read as zeros, taking no disk space.
    WriteFile("huge.zzm", {});
    // Extending an empty file gives 60 MiB of zero bytes.
    std::filesystem::resize_file("huge.zzm", 60u << 20);
    // A strip of a million vertices: 5 MB of file, 228 MB of triangle records.
    MeshObjectX strip;
    strip.colours.Append(kGroupStrip);
    strip.colours.Append(0x000000FF);
    strip.frames.Reserve(1);
    strip.frames.count = 1;
    GrowArray<PackedVertex>& packed = strip.frames[0].packed;
    // Room for exactly the group marker and the million strip vertices.
    packed.ReserveExactly(1000001);
    // This all-zero first entry is the strip's marker, using colour 0, kGroupStrip.
    packed.Append(PackedVertex{});
    for (int32_t k = 0; k < 1000000; ++k) {
        packed.Append(PackedVertex{uint8_t(k), uint8_t(k >> 8), uint8_t(k % 3), 0, 0, 0, 1});
    }
    WriteFile("strip.zzm", EncodeModelFile(strip));
    WriteFile("small.zzm", MakeBinary().bytes);
    WriteFile("list.zzw", BytesOf(";ZZW\n[objects]\ncount=2\n1=strip.zzm\n2=small.zzm\n"));

    struct Case {
        const char* file;
        int32_t result;
        int32_t parts;
    } cases[] = {{"huge.zzm", 0, 1}, {"strip.zzm", 0, 1}, {"list.zzw", 1, 2}};
    for (const Case& c : cases) {
        // Each case runs with 48 MiB of memory headroom, less than either large file needs, and
        // reports 0 through its exit status when every expectation holds.
        const int status = RunWithMemoryHeadroom(48u << 20, [&] {
            CaptureStdout();
            const int32_t result = context_->LoadObject(c.file, 1);
            const std::string printed = GetCapturedStdout();
            const Object3DSlot& slot = *context_->Slot(1);
            bool right = result == c.result && slot.parts.count == c.parts && slot.parts[0].frames.count == 0 &&
                         slot.inUse == c.result && gSoftGl.currentList == -1;
            right = right && printed.find("# malloc error\n") != std::string::npos;
            if (c.parts == 2) right = right && slot.parts[1].frames.count == 1;
            // A small model loading afterwards shows the failure left the context usable.
            right = right && context_->LoadObject("small.zzm", 2) == 1;
            return right ? 0 : 1;
        });
        EXPECT_TRUE(ExitedWithZero(status)) << c.file << ": wait status " << status;
    }
}

}  // namespace
