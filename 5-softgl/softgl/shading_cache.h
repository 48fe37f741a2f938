// Which record of the batch holds the shaded form of a vertex number, so that
// a vertex named again within one batch is transformed and shaded once.
// Sixteen entries, chosen by the number's low four bits; forgetting them all
// is one count going up, since entries written under an older count are
// empty.
#pragma once

#include <cstdint>

class ShadingCache {
public:
    // The record remembered for vertex, or -1.
    int32_t Find(int32_t vertex) const {
        const Entry& entry = entries[vertex & 15];
        return entry.generation == generation && entry.vertex == vertex ? entry.record : -1;
    }
    void Remember(int32_t vertex, int32_t record) { entries[vertex & 15] = {vertex, record, generation}; }
    void Forget() {
        if (++generation == 0) {  // wrapped: entries this old could match again
            for (Entry& entry : entries) entry.generation = 0;
            generation = 1;
        }
    }

private:
    struct Entry {
        int32_t vertex = -1;
        int32_t record = 0;
        uint32_t generation = 0;
    };
    Entry entries[16];
    uint32_t generation = 0;
};
