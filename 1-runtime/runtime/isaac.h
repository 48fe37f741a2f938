// The runtime's random generator: 32-bit ISAAC with a 256-word state.
//
// The generation pass is the published one. The seeding is the runtime's
// own (see IsaacSeed), and every number handed out costs a whole pass of
// which only the first result word is used; together they fix the sequence
// the games see.
#pragma once

#include <cstdint>

struct IsaacState {
    uint32_t resultCount;     // set to 256 by the seeding; not used otherwise
    uint32_t results[256];    // the words of the last pass
    uint32_t memory[256];     // the internal state
    uint32_t a, b, c;         // accumulator, last result, counter
};

// The one generator of the runtime; all zero when the program loads.
extern IsaacState gIsaacState;

// ISAAC's eight-word mix of its reference initialisation, on w[0..7].
void IsaacMix(uint32_t w[8]);

// One generation pass over state; returns results[0].
uint32_t IsaacGenerate(IsaacState& state);
uint32_t IsaacGenerate();

// (Re)initialises the whole state from one value: the seed is added into the
// first word of every block in the first pass, the four scrambling mixes come
// after that pass, then the reference's two passes (over the result words,
// then over memory), then one generation pass. The result words are cleared
// first, so the same seed always gives the same sequence.
void IsaacSeed(IsaacState& state, uint32_t seed);
void IsaacSeed(uint32_t seed);
