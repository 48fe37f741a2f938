// A 3D frame: 20 textured, depth-tested objects (108 triangles each, 2,160
// in all) at 320 x 240, through the 3D context (objects built by code,
// placed by the transform stack, drawn from their display lists) against the
// same scene through Mesa's fixed-function GL (textures nearest and
// replacing, depth test less-or-equal, no culling, one display list per
// object).
// Counters: fps (ours), mesa_<driver>_fps, x_<driver> = our rate over Mesa's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine3d/context3d.h"
#include "softgl/soft_gl_state.h"

#include "cpu_clock.h"
#include "osmesa_peer.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Each object is one cube from MakeCube: 6 faces of 3 x 3 quads of 2 triangles. That is 108
// triangles or 324 vertices per cube, and 2,160 triangles for 20 objects.
constexpr int kObjects = 20;
constexpr int kGrid = 3;  // quads per cube face edge
constexpr int kTextureSize = 64;
constexpr float kFovY = 60.0f;
constexpr float kNear = 1.0f;
constexpr float kFar = 100.0f;

struct Vertex {
    float x, y, z, u, v;
};

// A unit cube, each face a kGrid x kGrid grid of quads, as a triangle list.
std::vector<Vertex> MakeCube() {
    std::vector<Vertex> out;
    for (int face = 0; face < 6; ++face) {
        // Faces 0 and 1 lie on x = +1 and x = -1, faces 2 and 3 on y, and 4 and 5 on z. The axes a
        // and b are the other two in cyclic order.
        const int axis = face / 2;
        const float sign = face % 2 == 0 ? 1.0f : -1.0f;
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        auto corner = [&](int i, int j) {
            float p[3];
            p[axis] = sign;
            // Grid index i, from 0 to 3, maps to -1..1 across the face and to u of 0..1. So i = 1
            // gives -1/3 and u = 1/3, and neighbouring quads get identical edge values.
            p[a] = -1.0f + 2.0f * static_cast<float>(i) / kGrid;
            p[b] = -1.0f + 2.0f * static_cast<float>(j) / kGrid;
            return Vertex{p[0], p[1], p[2], static_cast<float>(i) / kGrid, static_cast<float>(j) / kGrid};
        };
        for (int i = 0; i < kGrid; ++i) {
            for (int j = 0; j < kGrid; ++j) {
                const Vertex q[4] = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)};
                // Splits the quad into triangles 0-1-2 and 0-2-3 along the diagonal from (i, j) to
                // (i+1, j+1), which makes six vertices per quad.
                for (int k : {0, 1, 2, 0, 2, 3}) out.push_back(q[k]);
            }
        }
    }
    return out;
}

std::vector<uint16_t> MakeTexture() {
    std::vector<uint16_t> texels(kTextureSize * kTextureSize);
    for (int y = 0; y < kTextureSize; ++y) {
        for (int x = 0; x < kTextureSize; ++x) {
            // (x ^ y) & 8 changes every 8 texels along either axis, which gives a checkerboard of
            // 8 x 8 squares. For example, x = 8, y = 0 takes the first branch and x = 8, y = 8 the
            // second.
            texels[y * kTextureSize + x] = static_cast<uint16_t>(((x ^ y) & 8) ? 0xF800 | (x << 5) : 0x001F | (y << 6));
        }
    }
    return texels;
}

// Object i: placed on a 5 x 4 grid in front of the camera, turned by its own
// angle.
void Placement(int i, float& x, float& y, float& z, float& angle) {
    // For i = 7, x = 0, y = -1, z = -11 and the angle is 129 degrees. Every object lies between z
    // = -10 and -12, inside the near and far planes.
    x = -4.0f + 2.0f * static_cast<float>(i % 5);
    y = -3.0f + 2.0f * static_cast<float>(i / 5);
    z = -10.0f - static_cast<float>(i % 3);
    angle = 17.0f * static_cast<float>(i) + 10.0f;
}

#if PRESS_HAVE_OSMESA
double MesaFramesPerSecond(const std::vector<Vertex>& cube, const std::vector<uint16_t>& texels) {
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // kFovY * pi / 360 is half the vertical field of view in radians. With 60 degrees, top is tan
    // 30 = 0.577 at the near plane, and right is 0.577 * 320 / 240 = 0.770.
    const double top = kNear * std::tan(kFovY * 3.14159265 / 360.0);
    const double right = top * kWidth / kHeight;
    glFrustum(-right, right, -top, top, kNear, kFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kTextureSize, kTextureSize, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                 texels.data());
    // Replace mode takes the colour from the texel alone, so no vertex colour needs to be set.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // glGenLists reserves kObjects consecutive names starting at lists, so object i uses lists +
    // i. Each of those lists compiles its own copy of the same cube.
    const GLuint lists = glGenLists(kObjects);
    for (int i = 0; i < kObjects; ++i) {
        glNewList(lists + static_cast<GLuint>(i), GL_COMPILE);
        glBegin(GL_TRIANGLES);
        for (const Vertex& v : cube) {
            glTexCoord2f(v.u, v.v);
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
        glEndList();
    }
    auto frame = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < kObjects; ++i) {
            float x, y, z, angle;
            Placement(i, x, y, z, angle);
            // Push and pop return the modelview to identity after each object, so every
            // translation and rotation starts from the camera.
            glPushMatrix();
            glTranslatef(x, y, z);
            glRotatef(angle, 0.3f, 1.0f, 0.2f);
            glCallList(lists + static_cast<GLuint>(i));
            glPopMatrix();
        }
        // glFinish waits until the frame's rendering is complete, so none of the work falls
        // outside the timed frame.
        glFinish();
    };
    frame();
    frame();
    // Process CPU time counts every thread of the process, so work that Mesa does on other threads
    // is counted too.
    const double start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    int frames = 0;
    do {
        frame();
        ++frames;
    } while (frames < 3 || CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start < 0.5);
    return frames / (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start);
}
#endif

void BM_Engine3DTexturedScene(benchmark::State& state) {
    const std::vector<Vertex> cube = MakeCube();
    const std::vector<uint16_t> texels = MakeTexture();
    std::vector<uint16_t> color(kWidth * kHeight, 0), depth(kWidth * kHeight, 0xFFFF);
    GlReset(color.data(), depth.data(), kWidth, kHeight);
    GlViewport(0, 0, kWidth, kHeight);

    Rainbows3D context(nullptr);
    context.normalMode = 0;
    for (int i = 0; i < kObjects; ++i) {
        context.BeginObject(i, 0);
        for (const Vertex& v : cube) context.AddVertex(v.x, v.y, v.z, v.u, -v.v, 0xFFFFFF);
        context.EndObject();
    }
    auto frame = [&] {
        std::fill(color.begin(), color.end(), 0);
        std::fill(depth.begin(), depth.end(), 0xFFFF);
        // Puts the stack depth back to 0 before the identity load, so each frame starts the same
        // way however the previous one ended.
        gSoftGl.stackDepth = 0;
        GlLoadIdentity();
        context.SetPerspective(kNear, kFar, kFovY);
        GlBindTexture(texels.data(), kTextureSize, kTextureSize);
        GlSetColorKey(0, 0);
        context.SetCamera(0, 0, 0, 0, 0, -1);
        for (int i = 0; i < kObjects; ++i) {
            float x, y, z, angle;
            Placement(i, x, y, z, angle);
            // Each object gets the same translation, angle and axis as in the Mesa frame.
            context.SetMovement(x, y, z);
            context.AddRotation(angle, 0.3f, 1.0f, 0.2f);
            context.DrawObject(i, 0);
        }
    };
    frame();
    // Uses thread CPU time, because our drawing runs on this thread. One warm-up frame comes
    // before it.
    const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        frame();
        benchmark::ClobberMemory();
    }
    const double seconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    // An all-zero colour buffer after the last frame means no object reached the screen, and in
    // that case a rate would say nothing.
    if (std::all_of(color.begin(), color.end(), [](uint16_t p) { return p == 0; })) {
        state.SkipWithError("nothing was drawn");
        return;
    }
    const double ours = static_cast<double>(state.iterations()) / seconds;
    state.counters["fps"] = ours;
#if PRESS_HAVE_OSMESA
    for (const char* driver : {"softpipe", "llvmpipe"}) {
        const double theirs =
            osmesapeer::MeasureInChild(driver, kWidth, kHeight, [&] { return MesaFramesPerSecond(cube, texels); });
        // A result of zero or below means no figure was obtained for that driver, and its counters
        // are left out.
        if (theirs <= 0) continue;
        state.counters[std::string("mesa_") + driver + "_fps"] = theirs;
        // A value above 1 means ours is faster: 300 fps against 150 fps gives 2.
        state.counters[std::string("x_") + driver] = ours / theirs;
    }
#endif
}
BENCHMARK(BM_Engine3DTexturedScene)->Unit(benchmark::kMillisecond);

}  // namespace
