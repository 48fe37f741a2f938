// A freshly powered emulated handheld in virtual time with the screen object
// set up at 320 x 240, 60 frames per second, for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "device/display_device.h"
#include "device/upper_memory.h"
#include "gfx2d/open_gl_rainbows.h"
#include "gfx2d/rgba_image.h"
#include "platform/clock.h"
#include "platform/pc/emulator.h"
#include "support/engine_state.h"

class ScreenTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        platform::UseVirtualClock();
        testing::internal::CaptureStdout();  // set-up traces stay out of the test output
        screen_ = std::make_unique<OpenGLRainbows>();
        gScreen = screen_.get();
        const int32_t ok = screen_->SetupScreen(320, 240, 60);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, 1);
    }
    void TearDown() override {
        screen_.reset();
        EngineTest::TearDown();
    }

    OpenGLRainbows& Screen() { return *screen_; }
    static uint16_t& Back(int32_t x, int32_t y) { return gDisplay.backBuffer[y * 320 + x]; }
    static uint16_t Shown(int32_t x, int32_t y) { return platform::pc::Machine().ShownFrame()[y * 320 + x]; }

    std::unique_ptr<OpenGLRainbows> screen_;
};

// An RGBA image in memory whose pixels come from f(x, y) -> {r, g, b, a}.
struct Rgba {
    uint8_t r, g, b, a;
};
template <typename F>
void FillImage(RgbaImage& image, int32_t w, int32_t h, F f) {
    image.Clear();
    image.pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
    image.width = w;
    image.height = h;
    image.capacity = w * h * 4;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const Rgba p = f(x, y);
            uint8_t* q = image.pixels + (y * w + x) * 4;
            q[0] = p.r;
            q[1] = p.g;
            q[2] = p.b;
            q[3] = p.a;
        }
    }
}

// A sprite whose every pixel is the given RGB565 value pattern, built
// directly (tests need exact values the RGBA packing cannot express).
template <typename F>
void FillSprite(SpriteRecord& s, int32_t w, int32_t h, F value, uint16_t key = 0xF810) {
    s.Free();
    s.pixels = static_cast<uint16_t*>(UpperMalloc(static_cast<uint32_t>(w * h * 2)));
    s.rowFlags = static_cast<uint8_t*>(UpperMalloc(static_cast<uint32_t>(h)));
    s.width = w;
    s.height = h;
    s.key = key;
    s.hasKey = 0;
    for (int32_t y = 0; y < h; ++y) {
        s.rowFlags[y] = 0;
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t v = value(x, y);
            s.pixels[y * w + x] = v;
            if (v == key) {
                s.rowFlags[y] = 1;
                s.hasKey = 1;
            }
        }
    }
    if (!s.hasKey) s.key = 0xFFFF;
}
