/*
 * Holds the one ISAAC generator of the runtime and its seeding. IsaacSeed fills memory block by
 * block through MixBlock, which runs the eight-word IsaacMix, and ends with one IsaacGenerate
 * pass. Each IsaacGenerate call bumps the counter, walks all 256 memory words four at a time with
 * Step, rewrites every result word and hands back only the first. The no-argument forms act on
 * gIsaacState, which ResetIsaacState zeroes again.
 */
#include "runtime/isaac.h"

#include <algorithm>

#include "runtime/module_state.h"

IsaacState gIsaacState = {};

void ResetIsaacState() { gIsaacState = {}; }

namespace {
constexpr uint32_t kGoldenRatio = 0x9e3779b9u;
constexpr int kWords = 256;

// Adds src[0..7] into w, mixes, and stores w into dest[0..7].
void MixBlock(uint32_t w[8], const uint32_t* src, uint32_t* dest) {
    if (src != nullptr) {
        for (int k = 0; k < 8; ++k) w[k] += src[k];
    }
    IsaacMix(w);
    std::copy_n(w, 8, dest);
}
}  // namespace

void IsaacMix(uint32_t w[8]) {
    // For word k: shift of w[k+1] (positive: left), then two additions.
    constexpr int kShift[8] = {11, -2, 8, -16, 10, -4, 8, -9};
    for (int k = 0; k < 8; ++k) {
        const uint32_t next = w[(k + 1) & 7];
        // Positive entries shift left and negative ones shift right by their magnitude, so word 1
        // takes w[2] >> 2.
        w[k] ^= kShift[k] > 0 ? next << kShift[k] : next >> -kShift[k];
        w[(k + 3) & 7] += w[k];
        w[(k + 1) & 7] += w[(k + 2) & 7];
    }
}

namespace {
// One step of the pass for word i; the accumulator's shift depends on i mod 4.
template <int Shift>
inline void Step(IsaacState& s, int i, uint32_t& a, uint32_t& b) {
    const uint32_t x = s.memory[i];
    a ^= Shift > 0 ? a << Shift : a >> -Shift;
    a += s.memory[(i + 128) & 255];
    const uint32_t y = s.memory[(x >> 2) & 255] + a + b;
    s.memory[i] = y;
    b = s.memory[(y >> 10) & 255] + x;
    s.results[i] = b;
}
}  // namespace

uint32_t IsaacGenerate(IsaacState& s) {
    s.c += 1;
    s.b += s.c;
    uint32_t a = s.a;
    uint32_t b = s.b;
    for (int i = 0; i < kWords; i += 4) {
        Step<13>(s, i, a, b);
        Step<-6>(s, i + 1, a, b);
        Step<2>(s, i + 2, a, b);
        Step<-16>(s, i + 3, a, b);
    }
    s.a = a;
    s.b = b;
    return s.results[0];
}

uint32_t IsaacGenerate() { return IsaacGenerate(gIsaacState); }

void IsaacSeed(IsaacState& s, uint32_t seed) {
    s.a = s.b = s.c = 0;
    std::fill_n(s.results, kWords, 0u);
    uint32_t w[8];
    std::fill_n(w, 8, kGoldenRatio);
    for (int i = 0; i < kWords; i += 8) {
        // w is not reset between blocks, so the seed piles up: block k is mixed after k + 1
        // additions.
        w[0] += seed;
        MixBlock(w, nullptr, s.memory + i);
    }
    for (int n = 0; n < 4; ++n) IsaacMix(w);
    // The results were cleared above, so this pass adds zeros and only mixes further.
    for (int i = 0; i < kWords; i += 8) MixBlock(w, s.results + i, s.memory + i);
    for (int i = 0; i < kWords; i += 8) MixBlock(w, s.memory + i, s.memory + i);
    IsaacGenerate(s);
    s.resultCount = kWords;
}

void IsaacSeed(uint32_t seed) { IsaacSeed(gIsaacState, seed); }
