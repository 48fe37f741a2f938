/*
 * Keeps up to 16 distinct flush functions in registration order and runs them all on demand, with
 * a flag that turns a nested run into a no-op.
 */
#include "runtime/program_end_flushes.h"

#include <array>
#include <cstddef>

namespace {

constexpr size_t kMaxFlushes = 16;
std::array<void (*)(), kMaxFlushes> gFlushes{};
size_t gFlushCount = 0;
bool gFlushing = false;

}  // namespace

void RegisterProgramEndFlush(void (*flush)()) {
    if (flush == nullptr) return;
    for (size_t i = 0; i < gFlushCount; ++i) {
        if (gFlushes[i] == flush) return;
    }
    // A seventeenth distinct function is dropped without notice.
    if (gFlushCount < kMaxFlushes) gFlushes[gFlushCount++] = flush;
}

void UnregisterProgramEndFlush(void (*flush)()) {
    for (size_t i = 0; i < gFlushCount; ++i) {
        if (gFlushes[i] != flush) continue;
        for (size_t j = i + 1; j < gFlushCount; ++j) gFlushes[j - 1] = gFlushes[j];
        gFlushes[--gFlushCount] = nullptr;
        return;
    }
}

void RunProgramEndFlushes() {
    // A flush that ends the program re-enters here through program end.
    if (gFlushing) return;
    // The destructor clears the flag even when a flush throws, so a later run is not blocked.
    struct Running {
        Running() { gFlushing = true; }
        ~Running() { gFlushing = false; }
    } running;
    for (size_t i = 0; i < gFlushCount; ++i) gFlushes[i]();
}
