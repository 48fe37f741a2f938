// The input paths that games run every frame.
#include <benchmark/benchmark.h>

#include "device/input_device.h"

namespace {

// One pass of a key scan: every key code tested against a decoded word.
void BM_KeyScan(benchmark::State& state) {
    JoystickState s{};
    DecodeButtonWord(platform::gpio::kUpRight | platform::gpio::kB, &s);
    for (auto _ : state) {
        int32_t down = 0;
        for (uint32_t code = 0; code < 255; ++code) down += KeyTableDown(s, code) ? 1 : 0;
        benchmark::DoNotOptimize(down);
    }
}
BENCHMARK(BM_KeyScan);

// A pointer query between two touchscreen polls: the cached event.
void BM_CachedTouch(benchmark::State& state) {
    InputDevice device;
    device.Open();
    TouchEvent e{};
    device.ReadTouch(&e);
    for (auto _ : state) {
        benchmark::DoNotOptimize(device.ReadTouch(&e));
    }
    device.Close();
}
BENCHMARK(BM_CachedTouch);

}  // namespace
