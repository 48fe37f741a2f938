/*
 * Times the runtime's number formatting and two string joins. The inputs are a fixed set of 1024
 * values, half whole and half fractional, and each iteration takes the next value in turn.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "runtime/number_text.h"
#include "runtime/string_ops.h"

namespace {
std::vector<double> MixedDoubles() {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1000.0, 1000.0);
    std::vector<double> values(1024);
    // The seed of 7 gives the same set on every run. Even indexes hold their own index as a whole
    // number (0, 2, 4…), and odd indexes hold a random value in -1000..1000.
    for (size_t i = 0; i < values.size(); ++i) values[i] = i % 2 ? unit(random) : static_cast<double>(i);
    return values;
}
}  // namespace

// The number text of whole and fractional values alike.
static void BM_FormatNumber(benchmark::State& state) {
    const std::vector<double> values = MixedDoubles();
    char buffer[kNumberTextSize];
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps by modulo, so after 1024 iterations the same values come round again.
        benchmark::DoNotOptimize(FormatNumber(values[i++ % values.size()], 10, buffer));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FormatNumber);

// The games' typical join: a label and a score.
static void BM_ConcatCStringDouble(benchmark::State& state) {
    const std::vector<double> values = MixedDoubles();
    size_t i = 0;
    for (auto _ : state) {
        DynString s = ConcatCStringDouble("Score:", values[i++ % values.size()]);
        benchmark::DoNotOptimize(s.data);
    }
}
BENCHMARK(BM_ConcatCStringDouble);

// File names and lines: two strings joined.
static void BM_ConcatStringString(benchmark::State& state) {
    const DynString dir("pics/"), name("sunset_over_the_lake.png");
    for (auto _ : state) {
        DynString s = ConcatStringString(dir, name);
        benchmark::DoNotOptimize(s.data);
    }
}
BENCHMARK(BM_ConcatStringString);
