// Drawing 3D objects on the headless screen, and the 3D command set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "engine3d/commands3d.h"
#include "engine3d/context3d.h"
#include "files/archive.h"
#include "files/files_test_util.h"
#include "gfx2d/screen_fixture.h"
#include "runtime/arrays.h"
#include "softgl/soft_gl_state.h"

namespace {

constexpr float kEye[3] = {3, 2.5f, 4};
constexpr float kFov = 60;

// Eight texels in a row (textures are powers of two wide), one per cube
// face and two spare.
constexpr uint16_t kNearTexels[8] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0x8010, 0x1111, 0x2222};
constexpr uint16_t kFarTexels[8] = {0x4208, 0x8400, 0x0210, 0x2104, 0xC618, 0x0841, 0x3333, 0x4444};

class SceneTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        context_ = std::make_unique<Rainbows3D>(screen_.get());
        gContext3D = context_.get();
        context_->normalMode = 0;
        FillSprite(*Screen().Sprite(3), 8, 1, [](int32_t x, int32_t) { return kNearTexels[x]; });
        FillSprite(*Screen().Sprite(4), 8, 1, [](int32_t x, int32_t) { return kFarTexels[x]; });
    }
    void TearDown() override {
        context_.reset();
        ScreenTest::TearDown();
    }

    // A cube of half-size h around c; face k (+x, -x, +y, -y, +z, -z) takes
    // u within texel k, so its whole face shows texel k. Texel columns scale
    // u by width - 1, so texel k spans u from k / 7 to (k + 1) / 7.
    static void BuildCube(double n, const float c[3], float h) {
        CmdBeginObject(n);
        context()->NewGroup(0);
        for (int32_t k = 0; k < 6; ++k) {
            const int32_t axis = k / 2;
            const float sign = k % 2 == 0 ? 1.0f : -1.0f;
            const int32_t a = (axis + 1) % 3, b = (axis + 2) % 3;
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            // Counter-clockwise seen from outside.
            const int32_t outward[6] = {0, 1, 2, 0, 2, 3};
            const int32_t inward[6] = {0, 2, 1, 0, 3, 2};
            for (int32_t i : sign > 0 ? outward : inward) {
                float p[3];
                p[axis] = c[axis] + sign * h;
                p[a] = c[a] + corners[i][0] * h;
                p[b] = c[b] + corners[i][1] * h;
                const float u = (static_cast<float>(k) + 0.5f + 0.3f * corners[i][0]) / 7.0f;
                CmdAddVertex(p[0], p[1], p[2], u, 0.5, 0xFFFFFF);
            }
        }
        CmdEndObject();
    }
    static Rainbows3D* context() { return gContext3D; }

    // By default faces turned away are culled, so each pixel of a cube is
    // drawn once and only the order between objects rests on the depth test.
    void StartFrame(double cullMode = -1) {
        for (int32_t i = 0; i < 320 * 240; ++i) gDisplay.backBuffer[i] = 0;
        CmdClearDepthBuffer();
        CmdSetPerspective(1, 100, kFov);
        CmdSetCamera(kEye[0], kEye[1], kEye[2], 0, 0, 0);
        CmdSetCullMode(cullMode);
    }

    // Where a world point lands on the 320 x 240 screen under the camera,
    // by the usual look-at and perspective matrices.
    static void Project(const float p[3], int32_t& x, int32_t& y) {
        float f[3] = {-kEye[0], -kEye[1], -kEye[2]};
        const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (float& v : f) v /= fl;
        // s = f x up(0, 1, 0), u = s x f
        float s[3] = {-f[2], 0, f[0]};
        const float sl = std::sqrt(s[0] * s[0] + s[2] * s[2]);
        for (float& v : s) v /= sl;
        const float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
        const float d[3] = {p[0] - kEye[0], p[1] - kEye[1], p[2] - kEye[2]};
        const float xv = s[0] * d[0] + s[1] * d[1] + s[2] * d[2];
        const float yv = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
        const float depth = f[0] * d[0] + f[1] * d[1] + f[2] * d[2];
        const float cot = 1.0f / std::tan(kFov * 0.5f * 3.14159265f / 180.0f);
        const float ndcX = cot / (320.0f / 240.0f) * xv / depth;
        const float ndcY = cot * yv / depth;
        x = static_cast<int32_t>((ndcX + 1) * 0.5f * 320);
        y = static_cast<int32_t>((1 - ndcY) * 0.5f * 240);
    }

    // The colours at the centres of the +x, +y and +z faces of the near cube.
    void VisibleFaceCentres(uint16_t out[3]) {
        const float centres[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int32_t i = 0; i < 3; ++i) {
            int32_t x, y;
            Project(centres[i], x, y);
            out[i] = Back(x, y);
        }
    }

    std::unique_ptr<Rainbows3D> context_;
};

constexpr float kOrigin[3] = {0, 0, 0};
// Behind the near cube along the view axis and larger on the screen.
constexpr float kFarCentre[3] = {-2.4f, -2, -3.2f};

TEST_F(SceneTest, TexturedCubeShowsItsFacesAndNearerObjectsWin) {
    BuildCube(1, kOrigin, 1);
    BuildCube(2, kFarCentre, 2.8f);

    StartFrame();
    CmdSetTexture(3, -1);
    CmdDrawObject(1, 0, 0, 0, 0);
    uint16_t seen[3];
    VisibleFaceCentres(seen);
    EXPECT_EQ(seen[0], kNearTexels[0]);  // +x
    EXPECT_EQ(seen[1], kNearTexels[2]);  // +y
    EXPECT_EQ(seen[2], kNearTexels[4]);  // +z

    // Unculled, the faces turned away are drawn too and the depth test
    // hides them.
    StartFrame(0);
    CmdSetTexture(3, -1);
    CmdDrawObject(1, 0, 0, 0, 0);
    VisibleFaceCentres(seen);
    EXPECT_EQ(seen[0], kNearTexels[0]);
    EXPECT_EQ(seen[1], kNearTexels[2]);
    EXPECT_EQ(seen[2], kNearTexels[4]);

    // The far cube alone covers those pixels ...
    StartFrame();
    CmdSetTexture(4, -1);
    CmdDrawObject(2, 0, 0, 0, 0);
    VisibleFaceCentres(seen);
    for (uint16_t colour : seen) {
        EXPECT_TRUE(colour == kFarTexels[0] || colour == kFarTexels[2] || colour == kFarTexels[4]) << colour;
    }
    // ... but drawn after the near one it stays behind it.
    StartFrame();
    CmdSetTexture(3, -1);
    CmdDrawObject(1, 0, 0, 0, 0);
    CmdSetTexture(4, -1);
    CmdDrawObjectFrame(2, 0);
    VisibleFaceCentres(seen);
    EXPECT_EQ(seen[0], kNearTexels[0]);
    EXPECT_EQ(seen[1], kNearTexels[2]);
    EXPECT_EQ(seen[2], kNearTexels[4]);
    CmdEnd3D();
}

TEST_F(SceneTest, FreedTextureIsNotReadAndBadNumbersDrawNothing) {
    BuildCube(1, kOrigin, 1);
    StartFrame();
    CmdSetTexture(3, -1);
    Screen().FreeSprite(3);
    EXPECT_EQ(gSoftGl.texture, nullptr);
    CmdDrawObject(1, 0, 0, 0, 0);  // untextured, and nothing freed is read
    uint16_t seen[3];
    VisibleFaceCentres(seen);
    EXPECT_NE(seen[1], 0);

    StartFrame();
    const double bad[][2] = {{4096, 0}, {-1, 0}, {1, 1}, {1, -1}, {1e12, 0}, {std::nan(""), 7}};
    for (const auto& b : bad) CmdDrawObject(b[0], b[1], 0, 0, 0);
    for (int32_t i = 0; i < 320 * 240; ++i) ASSERT_EQ(gDisplay.backBuffer[i], 0) << i;
    CmdSetTexture(5, 0);
    CmdSetTexture(70000, 0);  // beyond the sprite slots: ignored
    EXPECT_EQ(gTextureSelection3D[0], 5);
}

TEST_F(SceneTest, PerspectiveThatCannotBeMadeLeavesTheProjection) {
    CmdSetPerspective(1, 100, 60);
    int32_t good[16];
    std::memcpy(good, gSoftGl.projection, sizeof good);
    const float bad[][3] = {{5, 5, 60}, {1, 100, 0}, {1, 100, 180}, {1, 100, -180}, {1, 100, NAN}};
    for (const auto& b : bad) {
        context_->SetPerspective(b[0], b[1], b[2]);
        EXPECT_EQ(std::memcmp(good, gSoftGl.projection, sizeof good), 0) << b[0] << " " << b[2];
        EXPECT_EQ(gSoftGl.depthTest, 1);
    }
    Screen().viewportHeight = 0;  // an aspect that is not a number
    context_->SetPerspective(1, 50, 45);
    EXPECT_EQ(std::memcmp(good, gSoftGl.projection, sizeof good), 0);
}

TEST_F(SceneTest, EveryCommandKeepsItsLastingState) {
    Rainbows3D& c = *context_;
    // Texture selection and perspective.
    CmdSetTextureParam(5);
    CmdSetTexture(3, 7);
    EXPECT_EQ(gTextureSelection3D[0], 3);
    EXPECT_EQ(gTextureSelection3D[1], 7);
    EXPECT_EQ(gBoundTexture, 3);
    CmdSetCameraUp(0, 0, 1);
    EXPECT_EQ(c.cameraUp[2], 1.0f);
    CmdSetCullMode(1);
    CmdSetOptionFlag3D(2);
    EXPECT_EQ(c.optionFlag, 1);
    CmdSetValuePair3D(1.5, 2.5);
    EXPECT_EQ(c.valuePair[1], 2.5f);
    CmdSetPerspective(1, 100, 60);
    EXPECT_EQ(gTextureSelection3D[0], -1);
    EXPECT_EQ(gTextureSelection3D[1], -1);
    EXPECT_EQ(gTextureSelection3D[2], 5);
    EXPECT_EQ(gBoundTexture, -1);
    EXPECT_EQ(c.cullMode, 0);
    EXPECT_EQ(gCullSign, 0);
    EXPECT_EQ(c.cameraUp[1], 1.0f);
    EXPECT_EQ(c.cameraUp[2], 0.0f);
    EXPECT_EQ(c.optionFlag, 0);
    EXPECT_EQ(c.valuePair[1], 0.0f);
    EXPECT_EQ(gSoftGl.depthTest, 1);
    CmdSetCamera(1, 2, 3, 0, 0, 0);
    EXPECT_EQ(c.cameraEye[2], 3.0f);

    // Cull modes and the 3D sprite, which draws nothing but restores them.
    struct Cull {
        double mode;
        int32_t sign;
    };
    for (const Cull k : {Cull{0.5, 1}, Cull{-0.5, -1}, Cull{0, 0}, Cull{std::nan(""), -1}}) {
        CmdSetCullMode(k.mode);
        EXPECT_EQ(gCullSign, k.sign);
        EXPECT_EQ(c.cullMode, k.sign);
    }
    CmdSetCullMode(3);
    CmdDrawSprite3D(5, 0, 0, 0, 1);
    EXPECT_EQ(c.cullMode, 1);
    c.SetCullMode(2);
    EXPECT_EQ(c.cullMode, 2);

    // Normal modes.
    for (const auto& [mode, stored] : {std::pair{5, 2}, {3, 0}, {-1, -1}, {-4, -1}, {4, 1}}) {
        CmdSetNormalMode(mode);
        EXPECT_EQ(c.normalMode, stored) << mode;
    }

    // The transform stack.
    CmdPushTransform();
    EXPECT_EQ(c.depth, 1);
    CmdSetMovement(1, 2, 3);
    EXPECT_EQ(c.levels[1].move[1], 2.0f);
    CmdSetScale(2, 2, 2);
    EXPECT_EQ(c.levels[1].scale[0], 2.0f);
    CmdAddRotation(90, 0, 1, 0);
    EXPECT_EQ(c.levels[1].rotationCount, 1);
    NumArray m;
    m.Dimension(16);
    CmdMultMatrix(m);
    EXPECT_EQ(c.levels[1].matrixCount, 1);
    NumArray wrong;
    wrong.Dimension(3, 3);
    CmdMultMatrix(wrong);
    wrong.Dimension(15);
    CmdMultMatrix(wrong);
    EXPECT_EQ(c.levels[1].matrixCount, 1);
    CmdPopTransform();
    EXPECT_EQ(c.depth, 0);

    // Objects: built, saved, loaded.
    filestest::ScratchDir dir;
    dir.Enter();
    testing::internal::CaptureStdout();
    CmdBeginObject(10);
    CmdAddVertex(0, 0, 0, 0, 0, 0x00FF00);
    CmdAddVertex(1, 0, 0, 1, 0, 0x00FF00);
    CmdAddVertex(0, 1, 0, 0, 1, 0x00FF00);
    CmdNewGroup();
    CmdAddVertex(0, 0, 1, 0, 0, 0x00FF00);
    CmdAddVertex(1, 0, 1, 1, 0, 0x00FF00);
    CmdAddVertex(0, 1, 1, 0, 1, 0x00FF00);
    CmdEndObject();
    ASSERT_EQ(c.Slot(10)->inUse, 1);
    EXPECT_EQ(c.Slot(10)->parts[0].frames[0].triangles.count, 6);
    EXPECT_EQ(c.Slot(10)->parts[0].frames[0].triangles[0].green, 1.0f);
    CmdSaveObject(DynString("ten.zzm"), 10);
    ArchiveHandle archive;
    gDataArchive = &archive;
    CmdLoadObject(DynString("ten.zzm"), 11);
    gDataArchive = nullptr;
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(c.Slot(11)->inUse, 1);
    EXPECT_EQ(c.Slot(11)->parts[0].frames[0].triangles.count, 6);

    // Services that compute nothing keep their outputs.
    double x = 1, y = 2, z = 3;
    CmdWorldToScreen(0, 0, 0, x, y, z);
    CmdScreenToWorld(0, 0, 0, x, y, z);
    EXPECT_EQ(x + y + z, 6.0);
    CmdPrintText3D(DynString("hi"), 0, 0, 0, 1);
    CmdDrawLine3D(0, 0, 0, 1, 1, 1, 0, 0xFF);
    CmdDrawDot3D(0, 0, 0, 1000, 0xFF);
    CmdSetIndexedColour3D(1, 0xFF);
    CmdSetIndexedColourVectors3D(1, 0xFF, 1, 2, 3, 4, 5, 6, 7);
    CmdSetVector3D(1, 2, 3);
    CmdSetColourAndRange3D(0xFF, 1, 2, 3);
    NumArray bytes;
    bytes.Dimension(2);
    CmdSetByteTable3D(bytes);
    CmdReserved3DA();
    EXPECT_EQ(CmdReserved3DB(1, DynString("a"), DynString("b")), 0.0);
    CmdReserved3DC(DynString("c"));

    // Back to 2D: the whole display, no depth test.
    CmdEnd3D();
    EXPECT_EQ(gSoftGl.depthTest, 0);
    EXPECT_EQ(Screen().viewportWidth, 320);
    gDisplay.depthBuffer[7] = 3;
    CmdClearDepthBuffer();
    EXPECT_EQ(gDisplay.depthBuffer[7], 0xFFFF);
}

}  // namespace
