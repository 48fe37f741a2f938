// The geometry front end against Mesa's fixed-function pipeline: a recorded
// 1,000-triangle list (position, normal, texture coordinates, colour) drawn
// through a perspective projection, every triangle facing away and culled
// after projection, so both sides do transform, clip, project and cull and
// fill nothing. Scenes: every triangle inside the view volume; half of them
// crossing the near plane or a side plane; and the first again through a
// model-view turned about the view axis (the vertices turned back), so that
// the transform is a full matrix rather than one whose rows touch only their
// own coordinate.
// Counters: verts_per_s (ours, over the benchmark's loop), and, from nine
// rounds of 0.1 s in which our list and Mesa's (in a child) take turns,
// measured anew in each repetition, mesa_<driver>_verts_per_s and
// x_<driver>, the medians of Mesa's rate and of our rate over Mesa's in the
// same round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "softgl/display_list.h"
#include "softgl/soft_gl_state.h"

#include "cpu_clock.h"
#include "osmesa_peer.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kTriangles = 1000;
constexpr int kVertices = 3 * kTriangles;
constexpr int kFloatsPerVertex = 12;  // x y z, nx ny nz, u v, r g b a
constexpr float kFovY = 60.0f;
constexpr float kAspect = 4.0f / 3.0f;
constexpr float kNear = 1.0f;
constexpr float kFar = 100.0f;

struct Lcg {
    uint32_t state = 1234;
    float Next() {  // 0 <= x < 1
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

// Triangles wound clockwise as the camera (at the origin, looking down -z,
// y up) sees them: GL's back faces under its default front face, which our
// GlCullFace(1028) removes.
std::vector<float> MakeTriangles(bool halfClipped, float turnDegrees) {
    const float turn = -turnDegrees * 3.14159265f / 180.0f;
    Lcg rng;
    const float tanHalf = std::tan(kFovY * 3.14159265f / 360.0f);
    std::vector<float> data;
    data.reserve(kVertices * kFloatsPerVertex);
    for (int i = 0; i < kTriangles; ++i) {
        float cx, cy, cz, size;
        if (halfClipped && i % 4 == 1) {  // across the near plane
            cz = -kNear;
            cx = (rng.Next() - 0.5f) * 0.5f;
            cy = (rng.Next() - 0.5f) * 0.5f;
            size = 0.4f;
        } else if (halfClipped && i % 4 == 3) {  // across the left or right plane
            cz = -5.0f - rng.Next() * 25.0f;
            cx = (i % 8 == 3 ? -1.0f : 1.0f) * -cz * tanHalf * kAspect;
            cy = (rng.Next() - 0.5f) * -cz * tanHalf;
            size = 0.1f * -cz;
        } else {  // well inside
            cz = -5.0f - rng.Next() * 25.0f;
            cx = (rng.Next() - 0.5f) * 1.6f * -cz * tanHalf * kAspect;
            cy = (rng.Next() - 0.5f) * 1.6f * -cz * tanHalf;
            size = 0.03f * -cz;
        }
        const float corners[3][2] = {{0.0f, 1.0f}, {0.866f, -0.5f}, {-0.866f, -0.5f}};  // clockwise
        for (const auto& corner : corners) {
            const float z = cz + (rng.Next() - 0.5f) * (cz == -kNear ? 1.0f : 0.2f);
            const float x = cx + corner[0] * size;
            const float y = cy + corner[1] * size;
            data.insert(data.end(), {x * std::cos(turn) - y * std::sin(turn), x * std::sin(turn) + y * std::cos(turn), z,
                                     0.0f, 0.0f, 1.0f, rng.Next(), rng.Next(), rng.Next(), rng.Next(), rng.Next(), 1.0f});
        }
    }
    return data;
}

#if PRESS_HAVE_OSMESA
// Mesa's side: the same projection, culling and list, compiled once in the
// child; a frame is the list called and finished.
std::unique_ptr<osmesapeer::TurnTakingChild> StartMesa(const char* driver, const std::vector<float>& data,
                                                       float turnDegrees) {
    const auto setup = [&data, turnDegrees] {
        const double top = kNear * std::tan(kFovY * 3.14159265 / 360.0);
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-top * kAspect, top * kAspect, -top, top, kNear, kFar);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(turnDegrees, 0.0f, 0.0f, 1.0f);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glShadeModel(GL_SMOOTH);
        glNewList(1, GL_COMPILE);  // the child's only list
        glBegin(GL_TRIANGLES);
        for (size_t i = 0; i < data.size(); i += kFloatsPerVertex) {
            const float* v = &data[i];
            glColor3f(v[8], v[9], v[10]);
            glNormal3f(v[3], v[4], v[5]);
            glTexCoord2f(v[6], v[7]);
            glVertex3f(v[0], v[1], v[2]);
        }
        glEnd();
        glEndList();
    };
    const auto frame = [] {
        glCallList(1);
        glFinish();
    };
    return std::make_unique<osmesapeer::TurnTakingChild>(driver, kWidth, kHeight, setup, frame);
}
#endif

// Our side: the screen's set-up for the scene, and the list compiled.
int32_t CompileOurList(const std::vector<float>& data, float turnDegrees) {
    GlBindTexture(nullptr, 0, 0);
    GlViewport(0, 0, kWidth, kHeight);
    GlPerspective(kFovY, kAspect, kNear, kFar);
    gSoftGl.stackDepth = 0;
    GlLoadIdentity();
    const float turn = turnDegrees * 3.14159265f / 180.0f;
    const float rotation[16] = {std::cos(turn), std::sin(turn), 0, 0, -std::sin(turn), std::cos(turn), 0, 0,
                                0, 0, 1, 0, 0, 0, 0, 1};  // column-major, as GL takes it
    GlMultMatrix(rotation);
    GlSetDepthTest(1);
    GlCullFace(kGlFront);  // drops the clockwise ones, as GL_BACK does in GL
    const int32_t list = GlGenLists(1);
    GlNewList(list);
    GlDrawVertexArray(kGlTriangles, kVertices, data.data(), 1, 1, 1, 1, 1);
    GlEndList();
    return list;
}

void DrawList(benchmark::State& state, bool halfClipped, float turnDegrees = 0.0f) {
    const auto scene = std::make_pair(halfClipped, turnDegrees);
    static std::map<std::pair<bool, float>, std::vector<float>> scenes;
    if (!scenes.count(scene)) scenes[scene] = MakeTriangles(halfClipped, turnDegrees);
    const std::vector<float>& data = scenes[scene];

    std::vector<uint16_t> color(kWidth * kHeight, 0), depth(kWidth * kHeight, 0xFFFF);
    GlReset(color.data(), depth.data(), kWidth, kHeight);
    const int32_t list = CompileOurList(data, turnDegrees);

    const double start = CpuSeconds();
    for (auto _ : state) {
        GlCallLists(list, 1);
        benchmark::ClobberMemory();
    }
    const double seconds = CpuSeconds() - start;
    if (std::any_of(color.begin(), color.end(), [](uint16_t p) { return p != 0; })) {
        state.SkipWithError("a triangle was filled: the scene is meant to be culled whole");
        return;
    }
    state.counters["verts_per_s"] = static_cast<double>(kVertices) * static_cast<double>(state.iterations()) / seconds;

#if PRESS_HAVE_OSMESA
    // Both sides take turns in short rounds, each round giving a ratio; the
    // counters are the medians. Measured afresh, with a fresh Mesa child, in
    // every loop long enough to be reported (the benchmark function also
    // runs shorter while it sizes the loop), so that each repetition has
    // figures of its own.
    if (seconds < kReportedLoopSeconds) return;
    for (const char* driver : {"softpipe", "llvmpipe"}) {
        osmesapeer::TurnFigures figures;
        if (!osmesapeer::TakeTurns([list] { GlCallLists(list, 1); }, *StartMesa(driver, data, turnDegrees), figures))
            continue;
        state.counters[std::string("mesa_") + driver + "_verts_per_s"] = figures.theirs * kVertices;
        state.counters[std::string("x_") + driver] = figures.ratio;
    }
#endif
}

void BM_SoftGlDrawListNothingClipped(benchmark::State& state) { DrawList(state, false); }
void BM_SoftGlDrawListHalfClipped(benchmark::State& state) { DrawList(state, true); }
void BM_SoftGlDrawListNothingClippedTurned(benchmark::State& state) { DrawList(state, false, 30.0f); }
BENCHMARK(BM_SoftGlDrawListNothingClipped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftGlDrawListHalfClipped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftGlDrawListNothingClippedTurned)->Unit(benchmark::kMicrosecond);

}  // namespace
