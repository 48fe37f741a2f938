#include "runtime/isaac.h"
#include "support/engine_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using Isaac = EngineTest;

TEST_F(Isaac, SeededSequences) {
    const struct {
        uint32_t seed;
        uint32_t first[5];
    } cases[] = {
        {0u, {0x52F1B2DA, 0x2BDD209E, 0x688C57F1, 0x80D29A96, 0x45FC71A5}},
        {2147483647u, {0x6353F8DD, 0x3F1EE367, 0x79762681, 0xB7B606C9, 0xC9172FCC}},
    };
    for (const auto& c : cases) {
        // Twice each: reseeding clears what the last passes left behind.
        for (int round = 0; round < 2; ++round) {
            IsaacSeed(c.seed);
            EXPECT_EQ(gIsaacState.resultCount, 256u);
            for (uint32_t expected : c.first) EXPECT_EQ(IsaacGenerate(), expected) << c.seed;
        }
    }
}

// The generation pass against the published output of ISAAC's reference
// initialisation from an all-zero seed.
TEST_F(Isaac, PassMatchesPublishedReferenceOutput) {
    IsaacState s = {};
    uint32_t w[8];
    std::fill_n(w, 8, 0x9e3779b9u);
    for (int n = 0; n < 4; ++n) IsaacMix(w);
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t* source = pass == 0 ? s.results : s.memory;
        for (int i = 0; i < 256; i += 8) {
            for (int k = 0; k < 8; ++k) w[k] += source[i + k];
            IsaacMix(w);
            std::copy_n(w, 8, s.memory + i);
        }
    }
    IsaacGenerate(s);  // the reference initialisation ends with one pass

    IsaacGenerate(s);
    const uint32_t published[4] = {0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.results[i], published[i]) << i;
}

}  // namespace
