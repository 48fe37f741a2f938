#include <benchmark/benchmark.h>

#include "runtime/arrays.h"
#include "runtime/isaac.h"
#include "runtime/maths.h"

// Every random number costs a whole 256-word pass.
static void BM_IsaacGenerate(benchmark::State& state) {
    IsaacSeed(0);
    for (auto _ : state) benchmark::DoNotOptimize(IsaacGenerate());
}
BENCHMARK(BM_IsaacGenerate);

static void BM_IsaacSeed(benchmark::State& state) {
    uint32_t seed = 0;
    for (auto _ : state) {
        IsaacSeed(seed++);
        benchmark::DoNotOptimize(gIsaacState.results[0]);
    }
}
BENCHMARK(BM_IsaacSeed);

static void BM_CmdRandom(benchmark::State& state) {
    IsaacSeed(0);
    for (auto _ : state) benchmark::DoNotOptimize(CmdRandom(99.0));
}
BENCHMARK(BM_CmdRandom);

// Checked element access over a 2D array, as the game's loops do it.
static void BM_NumArrayElementAt(benchmark::State& state) {
    NumArray a;
    a.Dimension(32, 32);
    for (auto _ : state) {
        double sum = 0;
        for (int32_t j = 0; j < 32; ++j)
            for (int32_t i = 0; i < 32; ++i) sum += *a.ElementAt(i, j);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_NumArrayElementAt);
