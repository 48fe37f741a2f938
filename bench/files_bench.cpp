/*
 * Times the Compressor's two methods on 64 KiB of generated word-like data. Compression is
 * measured for throughput and for the ratio of output to input. Decompression is measured on the
 * packed output of one earlier Compress call. Each run sets method on its own Compressor before
 * any call.
 */
#include "files/compressor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Text-like data with repeats near and far, as game assets have.
std::vector<uint8_t> SampleData(size_t size) {
    static const char* const kWords[] = {"sprite ", "tile ", "level ", "score ", "ball ", "snake ", "bonus\n"};
    std::vector<uint8_t> data;
    uint32_t state = 12345;
    while (data.size() < size) {
        // Each step of this linear congruential generator picks a word from bits 16 and up. About
        // one step in five also adds a stray byte from the top bits, which breaks up the repeats.
        state = state * 1103515245u + 12345u;
        const std::string word = kWords[(state >> 16) % 7];
        data.insert(data.end(), word.begin(), word.end());
        if ((state >> 8) % 5 == 0) data.push_back(static_cast<uint8_t>(state >> 24));
    }
    // Trims the last word so that the data is exactly size bytes long.
    data.resize(size);
    return data;
}

void BM_Compress(benchmark::State& state) {
    const auto data = SampleData(64 * 1024);
    auto c = std::make_unique<Compressor>();
    c->method = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(c->Compress(data.data(), static_cast<int32_t>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    // For example, 16 KiB of output from 64 KiB of input gives a ratio of 0.25.
    state.counters["ratio"] = static_cast<double>(c->outputLength) / static_cast<double>(data.size());
}

void BM_Decompress(benchmark::State& state) {
    const auto data = SampleData(64 * 1024);
    auto c = std::make_unique<Compressor>();
    c->method = static_cast<int32_t>(state.range(0));
    c->Compress(data.data(), static_cast<int32_t>(data.size()));
    // The packed bytes are copied out of the compressor's own output before Decompress is called
    // on that same object.
    const std::vector<uint8_t> packed(c->output, c->output + c->outputLength);
    for (auto _ : state) {
        benchmark::DoNotOptimize(c->Decompress(packed.data(), static_cast<int32_t>(packed.size())));
    }
    // Bytes are counted as the unpacked size, so compression and decompression rates can be
    // compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

}  // namespace

// Argument: the method (0 = LZSS, 1 = LZO1X).
BENCHMARK(BM_Compress)->Arg(0)->Arg(1);
BENCHMARK(BM_Decompress)->Arg(0)->Arg(1);
