// The emulated blitter and the per-pixel writers.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "device/display_device.h"
#include "device/upper_memory.h"
#include "platform/clock.h"

namespace {

// The display set up once for all benchmarks, headless whatever the desktop.
void EnsureDisplay() {
    static bool ready = [] {
        setenv("PRESS_DISPLAY", "headless", 1);
        platform::UseVirtualClock();
        return gDisplay.Init(0, 320, 240, 0);
    }();
    if (!ready) std::abort();
}

void BM_BlitterClearScreen(benchmark::State& state) {
    EnsureDisplay();
    for (auto _ : state) gDisplay.ClearBackBuffer();
    state.SetItemsProcessed(state.iterations() * 320 * 240);
}
BENCHMARK(BM_BlitterClearScreen);

// 32x32 sprites with a quarter of their pixels keyed out, at odd and even places.
void BM_BlitterKeyedSprite32(benchmark::State& state) {
    EnsureDisplay();
    static uint16_t* sprite = [] {
        auto* p = static_cast<uint16_t*>(UpperMalloc(32 * 32 * 2));
        for (int i = 0; i < 32 * 32; ++i) p[i] = static_cast<uint16_t>(i % 4 == 0 ? 0xF81F : i * 33);
        return p;
    }();
    const uint32_t phys = UpperToPhysical(sprite);
    int32_t n = 0;
    for (auto _ : state) {
        gDisplay.BlitCopyKeyed(phys, 0, 0, 64, (n * 37) % 288, (n * 23) % 208, 32, 32, 0xF81F);
        ++n;
    }
    state.SetItemsProcessed(state.iterations() * 32 * 32);
}
BENCHMARK(BM_BlitterKeyedSprite32);

// A full screen of pixels through one writer.
void BM_PixelWriter(benchmark::State& state) {
    EnsureDisplay();
    gDisplay.SetAlphaMode(static_cast<int32_t>(state.range(0)));
    const PixelWriter writer = gDisplay.writer;
    uint16_t* pixels = gDisplay.backBuffer;
    for (auto _ : state) {
        for (int32_t i = 0; i < 320 * 240; ++i) writer(pixels + i, static_cast<uint16_t>(i));
        benchmark::ClobberMemory();
    }
    gDisplay.SetAlphaMode(0);
    state.SetItemsProcessed(state.iterations() * 320 * 240);
}
BENCHMARK(BM_PixelWriter)->Arg(0)->Arg(-128)->Arg(128);

}  // namespace
