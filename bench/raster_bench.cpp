// The scan converter against Mesa's software GL (OSMesa, RGB565, 320x240,
// depth on) on the same projected vertices: small Gouraud triangles, large
// ones and small textured ones, depth-tested. Mesa runs in a child process
// per driver, because OSMesa picks its driver once per process from
// GALLIUM_DRIVER: softpipe, and llvmpipe with LP_NUM_THREADS=0 (one thread).
// Counters, from nine rounds of 0.1 s in which our frame and Mesa's (in a
// child) take turns on one CPU, measured anew in each repetition:
// ours_us_<driver> and mesa_<driver>_us, the medians of each side's CPU time
// per frame, and x_<driver>, the median of Mesa's frame time over ours in
// the same round (how many times our throughput is Mesa's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "raster/pipeline_vertex.h"
#include "raster/raster_state.h"
#include "raster/rasterizer.h"
#include "raster/render_mode.h"

#include "cpu_clock.h"
#include "osmesa_peer.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kTextureSize = 64;

enum class SceneKind { SmallGouraud, LargeGouraud, SmallTextured };

// One triangle list in both forms: floats for GL (x, y in pixels, depth
// 0..1, colour 0..1, texture coordinates) and 28.4 / 16.16 records for us.
struct Scene {
    std::vector<float> position;  // x, y, z per vertex
    std::vector<float> color;     // r, g, b
    std::vector<float> texCoord;  // u, v
    std::vector<PipelineVertex> vertices;
    std::vector<uint16_t> texture;
    bool textured = false;
};

struct Lcg {
    uint32_t state = 2024;
    double Next() {  // 0 <= x < 1
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
};

Scene MakeScene(SceneKind kind) {
    Scene scene;
    Lcg rng;
    scene.textured = kind == SceneKind::SmallTextured;
    const int count = (kind == SceneKind::LargeGouraud) ? 200 : 2000;
    for (int i = 0; i < count; ++i) {
        double x[3], y[3];
        if (kind == SceneKind::LargeGouraud) {
            // Alternate halves of the screen, corners jittered by up to 16 pixels.
            const double cx[2][3] = {{0, 0, kWidth}, {kWidth, kWidth, 0}};
            const double cy[2][3] = {{0, kHeight, 0}, {0, kHeight, kHeight}};
            for (int k = 0; k < 3; ++k) {
                x[k] = cx[i % 2][k] + (rng.Next() - 0.5) * 32;
                y[k] = cy[i % 2][k] + (rng.Next() - 0.5) * 32;
            }
        } else {
            // Three points on a circle 8 to 64 pixels across.
            const double size = 8 + rng.Next() * 56;
            const double centreX = rng.Next() * kWidth, centreY = rng.Next() * kHeight;
            const double angle = rng.Next() * 6.283185;
            for (int k = 0; k < 3; ++k) {
                const double a = angle + k * 2.094395 + (rng.Next() - 0.5) * 0.8;
                x[k] = centreX + std::cos(a) * size / 2;
                y[k] = centreY + std::sin(a) * size / 2;
            }
        }
        const double depth = 0.1 + rng.Next() * 0.8;
        int order[3] = {0, 1, 2};
        // Our winding: positive doubled area with y down.
        if ((x[0] - x[1]) * (y[2] - y[0]) - (y[0] - y[1]) * (x[2] - x[0]) < 0) std::swap(order[1], order[2]);
        for (int k : order) {
            const double z = depth + (rng.Next() - 0.5) * 0.1;
            const double r = rng.Next(), g = rng.Next(), b = rng.Next();
            const double u = rng.Next() * 2, v = rng.Next() * 2;
            scene.position.insert(scene.position.end(), {float(x[k]), float(y[k]), float(z)});
            scene.color.insert(scene.color.end(), {float(r), float(g), float(b)});
            scene.texCoord.insert(scene.texCoord.end(), {float(u), float(v)});
            PipelineVertex p{};
            p.x = static_cast<int32_t>(std::lround(x[k] * 16));
            p.y = static_cast<int32_t>(std::lround(y[k] * 16));
            p.z = static_cast<int32_t>(z * 0x7FFF0000);
            p.w = 0x10000;
            if (scene.textured) {
                p.varyings[0] = static_cast<int32_t>(u * 65536);
                p.varyings[1] = static_cast<int32_t>(v * 65536);
            } else {
                p.varyings[0] = static_cast<int32_t>(r * 65536);
                p.varyings[1] = static_cast<int32_t>(g * 65536);
                p.varyings[2] = static_cast<int32_t>(b * 65536);
            }
            scene.vertices.push_back(p);
        }
    }
    scene.texture.resize(kTextureSize * kTextureSize);
    for (auto& t : scene.texture) t = static_cast<uint16_t>(rng.Next() * 65536);
    return scene;
}

#if PRESS_HAVE_OSMESA
// Mesa's side of the scene in a child: the same target, depth test and
// vertex arrays set up once; a frame is a clear, the draw and glFinish.
std::unique_ptr<osmesapeer::TurnTakingChild> StartMesa(const Scene& scene, const char* driver) {
    const auto setup = [&scene] {
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kWidth, kHeight, 0, 0, -1);  // depth = z
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glShadeModel(GL_SMOOTH);
        glDisable(GL_CULL_FACE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, scene.position.data());
        if (scene.textured) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kTextureSize, kTextureSize, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                         scene.texture.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            glEnable(GL_TEXTURE_2D);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, scene.texCoord.data());
        } else {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(3, GL_FLOAT, 0, scene.color.data());
        }
    };
    const auto frame = [count = static_cast<GLsizei>(scene.vertices.size())] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, count);
        glFinish();
    };
    return std::make_unique<osmesapeer::TurnTakingChild>(driver, kWidth, kHeight, setup, frame);
}
#endif

void RunScene(benchmark::State& state, SceneKind kind) {
    static std::map<SceneKind, Scene> scenes;
    if (!scenes.count(kind)) scenes[kind] = MakeScene(kind);
    const Scene& scene = scenes[kind];

    std::vector<uint16_t> color(kWidth * kHeight), depth(kWidth * kHeight);
    swr::RasterState target;
    target.colorBuffer = color.data();
    target.depthBuffer = depth.data();
    target.pitch = kWidth;
    target.targetWidth = kWidth;
    target.targetHeight = kHeight;
    target.texture = scene.texture.data();
    target.textureWidth = kTextureSize;
    target.textureHeight = kTextureSize;
    target.colorKeyEnabled = 0;
    swr::RasterizerSubdivAffine rasterizer(target);
    rasterizer.subdividedSpans = 0;
    rasterizer.SetClipRect(0, 0, kWidth, kHeight);
    rasterizer.SetRenderMode(scene.textured ? RenderMode::TexZ : RenderMode::ColorZ);
    if (rasterizer.triangleRoutine == nullptr) {
        state.SkipWithError("no triangle routine for this mode");
        return;
    }
    const PipelineVertex* v = scene.vertices.data();
    const size_t count = scene.vertices.size();
    const auto frame = [&] {
        std::fill(color.begin(), color.end(), 0);
        std::fill(depth.begin(), depth.end(), 0xFFFF);
        for (size_t i = 0; i < count; i += 3) rasterizer.DrawTriangle(v + i, v + i + 1, v + i + 2);
        benchmark::DoNotOptimize(color.data());
        benchmark::ClobberMemory();
    };
    [[maybe_unused]] const double loopStart = CpuSeconds();
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count / 3));

#if PRESS_HAVE_OSMESA
    // Both sides take turns in short rounds on one CPU, each round giving a
    // ratio; the counters are the medians. Measured afresh, with a fresh
    // Mesa child, in every run of the loop long enough to be reported (the
    // benchmark function also runs shorter while it sizes the loop), so
    // that each repetition has figures of its own.
    if (CpuSeconds() - loopStart < kReportedLoopSeconds) return;
    for (const char* driver : {"softpipe", "llvmpipe"}) {
        osmesapeer::TurnFigures figures;
        if (!osmesapeer::TakeTurns(frame, *StartMesa(scene, driver), figures)) continue;
        // An odd number of rounds: the median time is 1e6 over the median rate.
        state.counters[std::string("ours_us_") + driver] = 1e6 / figures.ours;
        state.counters[std::string("mesa_") + driver + "_us"] = 1e6 / figures.theirs;
        state.counters[std::string("x_") + driver] = figures.ratio;
    }
#endif
}

void BM_RasterSmallGouraudTriangles(benchmark::State& state) { RunScene(state, SceneKind::SmallGouraud); }
void BM_RasterLargeGouraudTriangles(benchmark::State& state) { RunScene(state, SceneKind::LargeGouraud); }
void BM_RasterSmallTexturedTriangles(benchmark::State& state) { RunScene(state, SceneKind::SmallTextured); }
BENCHMARK(BM_RasterSmallGouraudTriangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RasterLargeGouraudTriangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RasterSmallTexturedTriangles)->Unit(benchmark::kMicrosecond);

}  // namespace
