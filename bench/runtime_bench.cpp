#include "runtime/dyn_string.h"

#include <benchmark/benchmark.h>

// Building a line by repeated appends: one reallocation per 512 bytes.
static void BM_AppendCString(benchmark::State& state) {
    for (auto _ : state) {
        DynString s;
        for (int i = 0; i < 256; ++i) s.AppendCString("word ");
        benchmark::DoNotOptimize(s.data);
    }
}
BENCHMARK(BM_AppendCString);
