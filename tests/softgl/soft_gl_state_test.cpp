/*
 * Exercises the global soft GL state, gSoftGl: resetting it onto the caller's buffers, building
 * projections with GlOrtho, GlFrustum, GlPerspective and GlLookAt, the bounded matrix stack, cull
 * codes, the viewport mapping and texture binding. SetUp resets the shared global onto fresh 320 x
 * 240 buffers before every test, so no test sees another's state. ToArray and Top copy matrices
 * into arrays, so whole matrices compare and print in one assertion.
 */
#include "softgl/soft_gl_state.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "raster/fixed_math.h"
#include "support/engine_state.h"

namespace {

using Matrix = std::array<int32_t, 16>;

Matrix ToArray(const int32_t* m) {
    Matrix out;
    std::copy(m, m + 16, out.begin());
    return out;
}

// The current matrix is the one at stackDepth, not at the base of the stack.
Matrix Top() { return ToArray(gSoftGl.matrixStack[gSoftGl.stackDepth]); }

// 16.16 fixed point, where 0x10000 is 1.0.
constexpr Matrix kIdentity = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000};

class SoftGlStateTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        GlReset(color.data(), depth.data(), 320, 240);
    }

    // The buffers belong to the fixture because gSoftGl keeps pointers to them for the rest of the
    // test.
    std::vector<uint16_t> color = std::vector<uint16_t>(320 * 240);
    std::vector<uint16_t> depth = std::vector<uint16_t>(320 * 240);
};

TEST_F(SoftGlStateTest, ResetPointsAtTheBuffersAndClearsTheSwitches) {
    // A freshly built state starts with subdividedSpans at 1, while GlReset below sets it to 0.
    auto fresh = std::make_unique<SoftGlState>();
    EXPECT_EQ(fresh->rasterizer.subdividedSpans, 1);
    EXPECT_EQ(fresh->currentList, -1);

    // Sets lists, depth test and a disabled key, which GlReset must undo. After the reset keying
    // is on with the reset's own key, whatever was set before.
    gSoftGl.lists.Resize(3);
    GlSetDepthTest(1);
    GlSetColorKey(0x1234, 0);
    GlReset(color.data(), depth.data(), 320, 240);
    EXPECT_EQ(gSoftGl.colorBuffer, color.data());
    EXPECT_EQ(gSoftGl.pitch, 320);
    EXPECT_EQ(gSoftGl.targetWidth, 320);
    EXPECT_EQ(gSoftGl.targetHeight, 240);
    EXPECT_EQ(gSoftGl.colorKey, 0xF810);
    EXPECT_EQ(gSoftGl.colorKeyEnabled, 1);
    EXPECT_EQ(gSoftGl.depthTest, 0);
    EXPECT_EQ(gSoftGl.rasterizer.subdividedSpans, 0);
    EXPECT_EQ(gSoftGl.lists.count, 0);
    EXPECT_EQ(gSoftGl.lists.capacity, 0);
}

// Row r of the projection applied to (x, y, 0, 1).
int32_t Project(int row, int32_t x, int32_t y) {
    // x and y become 16.16, z is 0 and w is one, so the result is that row's clip coordinate in
    // 16.16.
    return FixedDot4(&gSoftGl.projection[4 * row], IntToFixed(x), IntToFixed(y), 0, kFixedOne);
}

TEST_F(SoftGlStateTest, OrthoMapsPixelsToClipSpace) {
    GlOrtho(0, 320, 240, 0, -1.0f, 1.0f);
    // 2/320 and 2/-240 truncate to 409 and -546 sixteenths-of-sixteen-bits.
    struct Case {
        int row;
        int32_t x, y, expected;
    };
    // Row 0 at x = 320 gives 320 * 409 - 65536 = 65344, and row 1 at y = 240 gives -546 * 240 +
    // 65536 = -65504, so truncation leaves the far edges short of ±1.
    const Case cases[] = {
        {0, 0, 0, -65536}, {0, 320, 0, 65344}, {1, 0, 0, 65536}, {1, 0, 240, -65504},
    };
    for (const Case& c : cases) EXPECT_EQ(Project(c.row, c.x, c.y), c.expected) << c.x << "," << c.y;
}

// Each call has a zero-width range, so every one is ignored and the earlier ortho stays.
TEST_F(SoftGlStateTest, DegenerateProjectionsLeaveTheProjectionAlone) {
    GlOrtho(0, 320, 240, 0, -1.0f, 1.0f);
    const Matrix before = ToArray(gSoftGl.projection);
    GlOrtho(5, 5, 240, 0, -1.0f, 1.0f);
    GlOrtho(0, 320, 7, 7, -1.0f, 1.0f);
    GlOrtho(0, 320, 240, 0, 2.0f, 2.0f);
    GlOrtho(0, 320, 240, 0, 1e-6f, 2e-6f);  // both 0 in 16.16
    GlFrustum(1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 10.0f);
    GlFrustum(-1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 10.0f);
    GlFrustum(-1.0f, 1.0f, -1.0f, 1.0f, 3.0f, 3.0f);
    EXPECT_EQ(ToArray(gSoftGl.projection), before);
}

TEST_F(SoftGlStateTest, FrustumAndPerspective) {
    GlFrustum(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 3.0f);
    // 2n/(r-l) = 1, -(f+n)/(f-n) = -2, -2fn/(f-n) = -3.
    const Matrix frustum = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, -0x20000, -0x30000, 0, 0, -0x10000, 0};
    EXPECT_EQ(ToArray(gSoftGl.projection), frustum);

    GlPerspective(90.0f, 1.0f, 1.0f, 3.0f);
    const Matrix perspective = ToArray(gSoftGl.projection);
    EXPECT_NEAR(perspective[0], 0x10000, 160);  // cot 45 degrees, through the table angle
    EXPECT_EQ(perspective[5], perspective[0]);
    EXPECT_EQ(perspective[10], -0x20000);
    EXPECT_EQ(perspective[11], -0x30000);
    EXPECT_EQ(perspective[14], -0x10000);

    // Equal near and far, a zero aspect or a zero angle set the identity here, where the
    // degenerate GlOrtho and GlFrustum calls kept the old projection.
    const float identityCases[][4] = {{60.0f, 1.3f, 2.0f, 2.0f}, {60.0f, 0.0f, 1.0f, 10.0f}, {0.0f, 1.3f, 1.0f, 10.0f}};
    for (const auto& c : identityCases) {
        GlPerspective(c[0], c[1], c[2], c[3]);
        EXPECT_EQ(ToArray(gSoftGl.projection), kIdentity);
    }
}

TEST_F(SoftGlStateTest, LookAtReplacesTheTop) {
    const float scale[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 7, 8, 9, 1};
    // The scale vanishes from the expected matrix, so GlLookAt overwrites the top. The eye at z =
    // 5 gives the translation -5 * 65530.
    GlMultMatrix(scale);
    GlLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
    const Matrix expected = {65535, 0, 0, 0, 0, 65529, 0, 0, 0, 0, 65530, -327650, 0, 0, 0, 65536};
    EXPECT_EQ(Top(), expected);
}

TEST_F(SoftGlStateTest, MultMatrixTakesColumnMajorFloats) {
    // The translation sits in floats 12 to 14. Applied twice it lands doubled in stored entries 3,
    // 7 and 11: 2 * 2, -3 * 2 and 0.5 * 2.
    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, -3, 0.5f, 1};
    GlMultMatrix(translate);
    GlMultMatrix(translate);
    Matrix expected = kIdentity;
    expected[3] = 4 * 0x10000;
    expected[7] = -6 * 0x10000;
    expected[11] = 0x10000;
    EXPECT_EQ(Top(), expected);
}

TEST_F(SoftGlStateTest, MatrixStackStaysInside) {
    // Popping at depth 0 is ignored.
    GlPopMatrix();
    EXPECT_EQ(gSoftGl.stackDepth, 0);
    EXPECT_EQ(Top(), kIdentity);

    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1};
    GlPushMatrix();
    GlMultMatrix(translate);
    GlPopMatrix();
    EXPECT_EQ(Top(), kIdentity);

    // Twenty pushes stop at depth 15, the last slot.
    for (int i = 0; i < 20; ++i) GlPushMatrix();
    EXPECT_EQ(gSoftGl.stackDepth, 15);
    GlMultMatrix(translate);
    const Matrix fifteen = Top();
    GlPushMatrix();  // full: ignored
    EXPECT_EQ(gSoftGl.stackDepth, 15);
    EXPECT_EQ(Top(), fifteen);
    for (int i = 0; i < 20; ++i) GlPopMatrix();
    EXPECT_EQ(gSoftGl.stackDepth, 0);
    EXPECT_EQ(Top(), kIdentity);
}

TEST_F(SoftGlStateTest, CullFaceCodes) {
    // OpenGL's GL_FRONT and GL_BACK values map to modes 2 and 1, and any other code to 0.
    const int32_t cases[][2] = {{1028, 2}, {1029, 1}, {0, 0}, {1234, 0}};
    for (const auto& c : cases) {
        GlCullFace(c[0]);
        EXPECT_EQ(gSoftGl.pipeline.cullMode, c[1]) << c[0];
    }
}

TEST_F(SoftGlStateTest, ViewportSetsTheMappingAndTheClipRectangle) {
    // The clip rectangle is cut to the target's on-screen part. The centre is -10 + 50 and -10 +
    // 25 in 16.16, and the half sizes stay in whole pixels.
    GlViewport(-10, -10, 100, 50);
    const swr::RasterizerSubdivAffine& r = gSoftGl.rasterizer;
    EXPECT_EQ((std::array<int32_t, 4>{r.clipX0, r.clipY0, r.clipX1, r.clipY1}), (std::array<int32_t, 4>{0, 0, 90, 40}));
    EXPECT_EQ(gSoftGl.pipeline.centreX, 40 << 16);
    EXPECT_EQ(gSoftGl.pipeline.centreY, 15 << 16);
    EXPECT_EQ(gSoftGl.pipeline.halfWidth, 50);
    EXPECT_EQ(gSoftGl.pipeline.halfHeight, 25);
}

TEST_F(SoftGlStateTest, TextureBindingAndUnbinding) {
    const uint16_t pixels[4] = {1, 2, 3, 4};
    const uint16_t other[1] = {5};
    GlBindTexture(pixels, 2, 2);
    EXPECT_EQ(gSoftGl.texture, pixels);
    EXPECT_EQ(gSoftGl.textureWidth, 2);
    // Unbinding happens only when the pointer matches the bound texture.
    GlUnbindTextureIfBound(other);
    EXPECT_EQ(gSoftGl.texture, pixels);
    GlUnbindTextureIfBound(pixels);
    EXPECT_EQ(gSoftGl.texture, nullptr);
    EXPECT_EQ(gSoftGl.textureWidth, 0);

    GlBindTexture(pixels, 0, 2);  // no texels to sample
    EXPECT_EQ(gSoftGl.texture, nullptr);
    GlBindTexture(pixels, 2, 2);
    GlBindTexture(nullptr, 0, 0);
    EXPECT_EQ(gSoftGl.texture, nullptr);

    // A nonzero second argument turns keying on.
    GlSetColorKey(0x07E0, 5);
    EXPECT_EQ(gSoftGl.colorKey, 0x07E0);
    EXPECT_EQ(gSoftGl.colorKeyEnabled, 1);
}

}  // namespace
