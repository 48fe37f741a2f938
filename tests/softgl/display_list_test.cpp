// Submission and display lists, and the whole road from GlDrawVertexArray
// to pixels in the buffers for the untextured modes.
#include "softgl/display_list.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "softgl/soft_gl_state.h"
#include "support/engine_state.h"
#include "tests/softgl/pixel_target.h"

namespace {

// 16.16 fixed point: the vertex tests expect a float of 1 to be stored as kOne and 0.5 as kOne /
// 2.
constexpr int32_t kOne = 0x10000;
constexpr int32_t kWidth = 64;  // powers of two: the 2D projection is exact
constexpr int32_t kHeight = 32;
constexpr uint16_t kBackground = 0x1234;

// The screen's 2D set-up on a 64 x 32 target: pixels, y downward, no depth
// test, clockwise (front) faces culled.
class DisplayListTest : public EngineTest {
protected:
    // The engine's base set-up runs first, then SoftGL is pointed at this fixture's colour and
    // depth vectors, so every draw in a test lands in the buffers that Pixel and Drawn read.
    void SetUp() override {
        EngineTest::SetUp();
        DrawSoftGlInto(color.data(), depth.data(), kWidth, kHeight);
    }

    // Row-major with no bounds check: callers keep x in [0, 64) and y in [0, 32).
    uint16_t Pixel(int32_t x, int32_t y) const { return color[static_cast<size_t>(y * kWidth + x)]; }

    // The pixels that differ from the background, as a mask.
    std::vector<bool> Drawn() const {
        // A pixel drawn in exactly the background value counts as not drawn.
        std::vector<bool> mask(color.size());
        for (size_t i = 0; i < color.size(); ++i) mask[i] = color[i] != kBackground;
        return mask;
    }
    // Restores both buffers to the values the fields start with, so each case in a loop sees only
    // its own draw.
    void Clear() {
        std::fill(color.begin(), color.end(), kBackground);
        std::fill(depth.begin(), depth.end(), 0xFFFF);
    }

    std::vector<uint16_t> color = std::vector<uint16_t>(kWidth * kHeight, kBackground);
    std::vector<uint16_t> depth = std::vector<uint16_t>(kWidth * kHeight, 0xFFFF);
};

// x, y, u, v per vertex: the sprite-frame layout.
std::vector<float> Flat(std::initializer_list<std::pair<float, float>> corners) {
    // Each corner becomes x, y, 0, 0, the four floats read when only hasTexture is set.
    std::vector<float> data;
    for (const auto& [x, y] : corners) data.insert(data.end(), {x, y, 0.0f, 0.0f});
    return data;
}

// Copies the list's index array so whole index sequences compare with ==; a count of 0 gives an
// empty vector.
std::vector<int32_t> Indices(const DisplayList& list) {
    return std::vector<int32_t>(list.indices.data, list.indices.data + list.indices.count);
}

TEST_F(DisplayListTest, PrimitiveKindsMakeTheirTriangles) {
    const int32_t list = GlGenLists(1);
    struct Case {
        int32_t primitive;
        int32_t n;
        std::vector<int32_t> indices;
    };
    // Triangles keeps whole triples only (7 vertices give 6 indices); a fan of n makes (0, k, k +
    // 1); a strip flips every second triangle, (2, 1, 3), to keep one winding; two fan vertices or
    // an unknown kind make no triangle. Each case still stores all n vertices, as the count check
    // below shows.
    const Case cases[] = {
        {kGlTriangles, 7, {0, 1, 2, 3, 4, 5}},
        {kGlTriangleFan, 4, {0, 1, 2, 0, 2, 3}},
        {kGlTriangleFan, 2, {}},
        {kGlTriangleStrip, 5, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {7, 4, {}},
    };
    // 7 vertices of 4 floats, enough for every case since each call reads x y u v.
    const std::vector<float> data(7 * 4, 1.0f);
    for (const Case& c : cases) {
        GlNewList(list);
        GlDrawVertexArray(c.primitive, c.n, data.data(), 0, 0, 1, 0, 0);
        GlEndList();
        EXPECT_EQ(Indices(gSoftGl.lists[list]), c.indices) << c.primitive << " " << c.n;
        EXPECT_EQ(gSoftGl.lists[list].vertices.count, c.n);
    }
}

TEST_F(DisplayListTest, FloatLayouts) {
    const int32_t list = GlGenLists(1);
    struct Case {
        std::vector<float> data;  // one vertex
        int32_t hasZ, hasNormal, hasTexture, useColor, colorSlot;
        GlVertex expected;
    };
    const int32_t h = kOne / 2;
    // The expected braces run x, y, z, nx, ny, nz, r, g, b, u, v, as the comparisons read them;
    // alpha is read but compared nowhere, and without z the expected z is 0.
    const Case cases[] = {
        // 3D mesh: x y z nx ny nz u v r g b a
        {{1, 2, 3, 0, 0, -1, 0.5f, 0.25f, 0.5f, 1, 0, 0.3f}, 1, 1, 1, 1, 1,
         {kOne, 2 * kOne, 3 * kOne, 0, 0, -kOne, h, kOne, 0, h, kOne / 4}},
        // Textured polygon: x y u v r g b a
        {{-1, 4, 0.5f, 1, 0, 0, 1, 1}, 0, 0, 1, 1, 1, {-kOne, 4 * kOne, 0, 0, 0, 0, 0, 0, kOne, h, kOne}},
        // Untextured polygon: u and v skipped, colour slot skipped, white.
        {{5, 6, 9, 9, 9, 9, 9, 9}, 0, 0, 0, 0, 1, {5 * kOne, 6 * kOne, 0, 0, 0, 0, kOne, kOne, kOne, 0, 0}},
        // Sprite frame: x y u v.
        {{7, 8, 0.25f, 0.75f}, 0, 0, 1, 0, 0, {7 * kOne, 8 * kOne, 0, 0, 0, 0, kOne, kOne, kOne, kOne / 4, 3 * kOne / 4}},
    };
    for (const Case& c : cases) {
        GlNewList(list);
        GlDrawVertexArray(kGlTriangles, 1, c.data.data(), c.hasZ, c.hasNormal, c.hasTexture, c.useColor, c.colorSlot);
        GlEndList();
        // One vertex under kGlTriangles makes no triangle, yet it is still stored, so vertex 0 can
        // be read.
        const GlVertex& v = gSoftGl.lists[list].vertices[0];
        const GlVertex& e = c.expected;
        const std::vector<int32_t> got = {v.x, v.y, v.z, v.r, v.g, v.b};
        EXPECT_EQ(got, (std::vector<int32_t>{e.x, e.y, e.z, e.r, e.g, e.b})) << c.data.size();
        // Normals and texture coordinates are compared only in cases that submitted them.
        if (c.hasNormal) {
            EXPECT_EQ((std::vector<int32_t>{v.nx, v.ny, v.nz}), (std::vector<int32_t>{e.nx, e.ny, e.nz}));
        }
        if (c.hasTexture) {
            EXPECT_EQ((std::vector<int32_t>{v.u, v.v}), (std::vector<int32_t>{e.u, e.v}));
        }
        // Both flags echo the hasTexture and useColor arguments of the submission.
        EXPECT_EQ(gSoftGl.lists[list].textureFlag, c.hasTexture);
        EXPECT_EQ(gSoftGl.lists[list].colorFlag, c.useColor);
    }
}

TEST_F(DisplayListTest, AnOpenListHoldsTheLastSubmissionOnly) {
    // The second of two new numbers, so a list other than 0 is recorded.
    const int32_t list = GlGenLists(2) + 1;
    const std::vector<float> data = Flat({{0, 0}, {4, 0}, {0, 4}, {4, 4}});
    GlNewList(list);
    GlDrawVertexArray(kGlTriangleFan, 4, data.data(), 0, 0, 1, 0, 0);
    // A second submission to the open list replaces the first, indices and flags alike.
    GlDrawVertexArray(kGlTriangles, 3, data.data(), 0, 0, 0, 0, 0);
    EXPECT_EQ(Indices(gSoftGl.lists[list]), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(gSoftGl.lists[list].textureFlag, 0);
    // An empty submission still empties the list and still sets its colour flag from useColor.
    GlDrawVertexArray(kGlTriangles, 0, data.data(), 0, 0, 1, 1, 1);
    GlEndList();
    EXPECT_EQ(gSoftGl.lists[list].vertices.count, 0);
    EXPECT_EQ(gSoftGl.lists[list].indices.count, 0);
    EXPECT_EQ(gSoftGl.lists[list].colorFlag, 1);
    EXPECT_EQ(Drawn(), std::vector<bool>(color.size(), false));  // recording draws nothing
}

TEST_F(DisplayListTest, ListTableGrowsByItsRule) {
    // GlGenLists returns the first new number; the table starts at 512 entries and is 640 once a
    // 513th is needed.
    EXPECT_EQ(GlGenLists(1), 0);
    EXPECT_EQ(gSoftGl.lists.capacity, 512);
    EXPECT_EQ(GlGenLists(511), 1);
    EXPECT_EQ(gSoftGl.lists.capacity, 512);
    EXPECT_EQ(GlGenLists(1), 512);
    EXPECT_EQ(gSoftGl.lists.capacity, 640);
    // Zero or a negative count allocates nothing and returns the current count.
    EXPECT_EQ(GlGenLists(0), 513);
    EXPECT_EQ(GlGenLists(-4), 513);
    EXPECT_EQ(gSoftGl.lists.count, 513);
}

TEST_F(DisplayListTest, NumbersOutsideTheTableAreIgnored) {
    const int32_t list = GlGenLists(1);
    const std::vector<float> data = Flat({{8, 8}, {8, 20}, {24, 8}});
    GlNewList(list);
    GlDrawVertexArray(kGlTriangleFan, 3, data.data(), 0, 0, 0, 0, 0);
    GlEndList();
    // Only list 0 exists, so each of these numbers leaves no list open.
    for (int32_t number : {-1, 1, 1000, INT32_MIN, INT32_MAX}) {
        GlNewList(number);
        EXPECT_EQ(gSoftGl.currentList, -1);
    }
    // Ranges naming only missing numbers draw nothing, including one whose end would pass
    // INT32_MAX.
    GlCallLists(1, 5);
    GlCallLists(INT32_MAX, INT32_MAX);
    GlCallLists(-3, 3);
    EXPECT_EQ(Drawn(), std::vector<bool>(color.size(), false));
    // -3 to 0: only list 0 is drawn. (10, 10) lies inside its counter-clockwise triangle, which
    // front culling keeps, and 0xFFFF is what untextured draws write in these tests.
    GlCallLists(-3, 4);  // reaches list 0
    EXPECT_EQ(Pixel(10, 10), 0xFFFF);

    // A reset frees every list: old numbers name nothing.
    GlReset(color.data(), depth.data(), kWidth, kHeight);
    // The buffers are cleared after the reset, so any pixel that differs could only come from the
    // calls below.
    Clear();
    GlCallLists(0, 1);
    GlNewList(0);
    EXPECT_EQ(gSoftGl.currentList, -1);
    EXPECT_EQ(Drawn(), std::vector<bool>(color.size(), false));
}

TEST_F(DisplayListTest, RenderModeFollowsFlagsAndSwitches) {
    const uint16_t texel = 0x001F;
    struct Case {
        int32_t textureFlag, colorFlag, normalFlag;
        bool bound, depthTest;
        RenderMode mode;
    };
    const Case cases[] = {
        {0, 0, 0, false, false, RenderMode::Plain}, {0, 0, 0, false, true, RenderMode::PlainZ},
        {1, 0, 0, false, false, RenderMode::Plain}, {1, 0, 0, true, false, RenderMode::Tex},
        {1, 1, 0, true, true, RenderMode::TexColorZ}, {0, 1, 1, false, true, RenderMode::ColorZ},
        {0, 0, 1, true, false, RenderMode::Plain},
    };
    // SelectRenderMode reads the binding and depth test from global state at call time: a texture
    // counts only if the list has textureFlag and one is bound, colour only with colorFlag, the
    // depth test picks the Z variant, and in these cases normalFlag changes nothing.
    for (const Case& c : cases) {
        DisplayList list;
        list.textureFlag = c.textureFlag;
        list.colorFlag = c.colorFlag;
        list.normalFlag = c.normalFlag;
        // A 1 x 1 texture; nullptr leaves nothing bound.
        GlBindTexture(c.bound ? &texel : nullptr, 1, 1);
        GlSetDepthTest(c.depthTest);
        EXPECT_EQ(list.SelectRenderMode(), c.mode) << static_cast<int>(c.mode);
    }
}

TEST_F(DisplayListTest, DrawInstallsTheModeInThePipelineAndTheRasterizer) {
    // x y u v r g b a per vertex; untextured, the u v slots are skipped and the colour is red.
    const std::vector<float> data = {8, 8, 0, 0, 1, 0, 0, 1, 8, 20, 0, 0, 1, 0, 0, 1, 24, 8, 0, 0, 1, 0, 0, 1};
    GlSetDepthTest(1);
    // An immediate draw, with no list open, installs the mode it selects: colour plus depth test
    // gives ColorZ.
    GlDrawVertexArray(kGlTriangles, 3, data.data(), 0, 0, 0, 1, 1);
    EXPECT_EQ(gSoftGl.rasterizer.GetVaryingCount(), 3);
    EXPECT_EQ(gSoftGl.rasterizer.triangleRoutine, swr::RasterizerSubdivAffine::TriangleRoutineFor(RenderMode::ColorZ));
    EXPECT_EQ(gSoftGl.pipeline.processor, &GeometryPipeline::ProcessVerticesColor);
}

TEST_F(DisplayListTest, ImmediateFanFillsItsRectangle) {
    const std::vector<float> data = Flat({{8, 8}, {8, 20}, {24, 20}, {24, 8}});
    GlDrawVertexArray(kGlTriangleFan, 4, data.data(), 0, 0, 1, 0, 0);  // no texture bound: Plain
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // Half-open bounds: the left and top edges are filled, the right and bottom ones are
            // not.
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 20;
            ASSERT_EQ(Pixel(x, y), inside ? 0xFFFF : kBackground) << x << "," << y;
        }
    }
}

TEST_F(DisplayListTest, BoundTextureKeyAndUnbind) {
    const std::vector<float> data = Flat({{8, 8}, {8, 20}, {24, 20}, {24, 8}});
    std::vector<uint16_t> texels = {0x07E0};
    struct Step {
        bool keyEnabled;
        bool unbind;
        uint16_t expected;
    };
    const Step steps[] = {
        {false, false, 0x07E0},     // the texel
        {true, false, kBackground},  // the texel is the key: nothing written
        {true, true, 0xFFFF},        // freed and unbound: drawn untextured
    };
    // One binding is shared by all three steps; the last one unbinds it by its pointer.
    GlBindTexture(texels.data(), 1, 1);
    for (const Step& step : steps) {
        Clear();
        GlSetColorKey(0x07E0, step.keyEnabled);
        if (step.unbind) GlUnbindTextureIfBound(texels.data());
        // hasTexture stays 1 throughout; once unbound the mode falls back to Plain.
        GlDrawVertexArray(kGlTriangleFan, 4, data.data(), 0, 0, 1, 0, 0);
        EXPECT_EQ(Pixel(16, 12), step.expected);
    }
}

TEST_F(DisplayListTest, BackFacesAreCulledPerMode) {
    // On the screen (8,8), (8,20), (24,8) runs counter-clockwise.
    const std::vector<float> counterClockwise = Flat({{8, 8}, {8, 20}, {24, 8}});
    const std::vector<float> clockwise = Flat({{8, 8}, {24, 8}, {8, 20}});
    struct Case {
        int32_t face;
        bool counterClockwiseDrawn, clockwiseDrawn;
    };
    // kGlFront culls the clockwise order, kGlBack the counter-clockwise one, and 0 culls neither.
    const Case cases[] = {{kGlFront, true, false}, {kGlBack, false, true}, {0, true, true}};
    for (const Case& c : cases) {
        GlCullFace(c.face);
        // Both orders cover the same pixels, so (10, 10) tells whether the triangle was kept.
        for (const auto* data : {&counterClockwise, &clockwise}) {
            Clear();
            GlDrawVertexArray(kGlTriangles, 3, data->data(), 0, 0, 0, 0, 0);
            const bool expected = data == &counterClockwise ? c.counterClockwiseDrawn : c.clockwiseDrawn;
            EXPECT_EQ(Pixel(10, 10) == 0xFFFF, expected) << c.face;
        }
    }
}

// x, y, z, r, g, b, a per vertex for a list with depth and colour.
std::vector<float> ColouredQuad(float x0, float y0, float x1, float y1, float z, float r, float g, float b) {
    // Nine floats per corner: x y z, two zeros in the u v slots, r g b, alpha 1; the corners go in
    // fan order around the rectangle.
    std::vector<float> data;
    for (const auto& [x, y] : {std::pair{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}) {
        data.insert(data.end(), {x, y, z, 0, 0, r, g, b, 1});
    }
    return data;
}

TEST_F(DisplayListTest, RecordedColourListsWithAndWithoutDepthTest) {
    const int32_t first = GlGenLists(2);
    // z = 0.5 is nearer than z = -0.5 (the 2D projection looks down -z).
    const std::vector<float> nearRed = ColouredQuad(4, 4, 20, 20, 0.5f, 1, 0, 0);
    const std::vector<float> farGreen = ColouredQuad(12, 12, 28, 28, -0.5f, 0, 1, 0);
    GlNewList(first);
    GlDrawVertexArray(kGlTriangleFan, 4, nearRed.data(), 1, 0, 0, 1, 0);
    // The first list is never closed with GlEndList, yet opening the next one leaves its quad
    // recorded, as the checks below need.
    GlNewList(first + 1);
    GlDrawVertexArray(kGlTriangleFan, 4, farGreen.data(), 1, 0, 0, 1, 0);
    GlEndList();

    struct Case {
        bool depthTest;
        uint16_t overlap;
    };
    // Without the depth test the list drawn second wins the overlap; with it, the nearer first
    // quad wins. (6, 6) lies only in the first quad, (24, 24) only in the second, and (16, 16) in
    // both.
    for (const Case& c : {Case{false, 0x07E0}, Case{true, 0xF800}}) {
        Clear();
        GlSetDepthTest(c.depthTest);
        GlCallLists(first, 2);
        EXPECT_EQ(Pixel(6, 6), 0xF800);
        EXPECT_EQ(Pixel(24, 24), 0x07E0);
        EXPECT_EQ(Pixel(16, 16), c.overlap) << c.depthTest;
        EXPECT_EQ(Pixel(2, 2), kBackground);
    }
}

// Within one list the depth test alone decides the overlap, whichever
// triangle comes first and whether or not a batch ends between them.
TEST_F(DisplayListTest, NearerTriangleOfOneListWinsInEitherOrderAcrossBatches) {
    const std::vector<float> nearRed = ColouredQuad(4, 4, 20, 20, 0.5f, 1, 0, 0);
    const std::vector<float> farGreen = ColouredQuad(12, 12, 28, 28, -0.5f, 0, 1, 0);
    // A quad far to the right of the pair; only its first triangle is used as padding.
    const std::vector<float> blueDot = ColouredQuad(40, 2, 44, 6, 0, 0, 0, 1);
    constexpr int32_t kFloats = 9;
    const auto appendQuad = [](std::vector<float>& data, const std::vector<float>& quad) {
        // Splits the fan-ordered quad into triangles (0, 1, 2) and (0, 2, 3) for kGlTriangles.
        for (int32_t corner : {0, 1, 2, 0, 2, 3}) {
            data.insert(data.end(), quad.begin() + corner * kFloats, quad.begin() + (corner + 1) * kFloats);
        }
    };
    struct Case {
        bool nearFirst;
        int32_t padding;  // triangles before the pair; 31 puts a batch end inside it
    };
    GlSetDepthTest(1);
    for (const Case& c : {Case{true, 0}, Case{false, 0}, Case{true, 31}, Case{false, 31}}) {
        std::vector<float> data;
        // 31 padding triangles fill 93 index slots, so a 96-entry batch ends after the pair's
        // first triangle.
        for (int32_t i = 0; i < c.padding; ++i) {
            data.insert(data.end(), blueDot.begin(), blueDot.begin() + 3 * kFloats);
        }
        appendQuad(data, c.nearFirst ? nearRed : farGreen);
        appendQuad(data, c.nearFirst ? farGreen : nearRed);
        Clear();
        GlDrawVertexArray(kGlTriangles, static_cast<int32_t>(data.size()) / kFloats, data.data(), 1, 0, 0, 1, 0);
        const std::string where = std::to_string(c.nearFirst) + " " + std::to_string(c.padding);
        EXPECT_EQ(Pixel(16, 16), 0xF800) << where;
        EXPECT_EQ(Pixel(6, 6), 0xF800) << where;
        EXPECT_EQ(Pixel(24, 24), 0x07E0) << where;
        // (41, 4) lies inside the padding triangle, so it is drawn only when padding exists.
        EXPECT_EQ(Pixel(41, 4), c.padding > 0 ? 0x001F : kBackground) << where;
    }
}

TEST_F(DisplayListTest, NearPlaneCutDrawsTheHandClippedPolygon) {
    GlCullFace(0);
    // x, y, z per vertex. z = 3 lies behind the near plane (z = 1 here); the
    // edges from it reach z = 1 half way.
    const std::vector<float> crossing = {8, 8, 3, 0, 0, 40, 8, -1, 0, 0, 8, 24, -1, 0, 0};
    GlDrawVertexArray(kGlTriangles, 3, crossing.data(), 1, 0, 0, 0, 0);
    const std::vector<bool> clipped = Drawn();

    Clear();
    const std::vector<float> byHand = {24, 8, 1, 0, 0, 40, 8, -1, 0, 0, 8, 24, -1, 0, 0, 8, 16, 1, 0, 0};
    GlDrawVertexArray(kGlTriangleFan, 4, byHand.data(), 1, 0, 0, 0, 0);
    // Only coverage is compared, not colours, and with culling off winding cannot matter.
    EXPECT_EQ(clipped, Drawn());
    EXPECT_NE(clipped, std::vector<bool>(color.size(), false));
}

TEST_F(DisplayListTest, TriangleWhollyOutsideDrawsNothing) {
    GlCullFace(0);
    const std::vector<float> cases[] = {
        Flat({{-30, 4}, {-2, 4}, {-10, 20}}),   // left of the view
        Flat({{70, 4}, {90, 4}, {80, 20}}),     // right
        Flat({{8, -40}, {20, -40}, {8, -1}}),   // above
        {8, 8, 2, 0, 0, 40, 8, 3, 0, 0, 8, 24, 5, 0, 0},  // behind the near plane
    };
    for (const auto& data : cases) {
        // Fifteen floats means x y z plus the u v slots of three vertices; the Flat cases are read
        // as x y u v.
        const int32_t hasZ = data.size() == 15 ? 1 : 0;
        GlDrawVertexArray(kGlTriangles, 3, data.data(), hasZ, 0, hasZ ? 0 : 1, 0, 0);
    }
    EXPECT_EQ(Drawn(), std::vector<bool>(color.size(), false));
}

TEST_F(DisplayListTest, ClipRectangleIsCutToTheTarget) {
    GlViewport(-8, 16, 200, 100);
    const swr::RasterizerSubdivAffine& r = gSoftGl.rasterizer;
    // The viewport (-8, 16) to (192, 116) is cut to the 64 x 32 target: x from 0 to 64, y from 16
    // to 32.
    EXPECT_EQ((std::vector<int32_t>{r.clipX0, r.clipY0, r.clipX1, r.clipY1}),
              (std::vector<int32_t>{0, 16, kWidth, kHeight}));
    // A triangle over the whole view writes nothing outside the buffers
    // (ASan watches them).
    GlOrtho(0, 200, 100, 0, -1.0f, 1.0f);
    GlCullFace(0);
    const std::vector<float> data = Flat({{0, 0}, {200, 0}, {0, 100}, {200, 100}});
    GlDrawVertexArray(kGlTriangleStrip, 4, data.data(), 0, 0, 0, 0, 0);
    EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), 0xFFFF);
    // Row 15 lies above the viewport's top edge at y = 16, so nothing is written there.
    EXPECT_EQ(Pixel(0, 15), kBackground);
}

}  // namespace
