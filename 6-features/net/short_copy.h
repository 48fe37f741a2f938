// Copies of packet-sized pieces. A memcpy of a length known only at run
// time is a call into the C library (or a string instruction inlined),
// which costs more than the rest of a small packet's work; up to 64 bytes
// a few fixed-size moves do it, overlapping where the length is not a
// multiple of their size. That needs loads and stores at any address in
// hardware: where there are none (the handheld's ARMv5), each fixed-size
// move would itself become a call, and the one call stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t kShortCopyMax = 64;

#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__ARM_FEATURE_UNALIGNED)
constexpr bool kUnalignedMovesInHardware = true;
#else
constexpr bool kUnalignedMovesInHardware = false;
#endif

// n at most kShortCopyMax.
inline void CopyShort(uint8_t* to, const uint8_t* from, size_t n) {
    if constexpr (!kUnalignedMovesInHardware) {
        if (n > 0) std::memcpy(to, from, n);
    } else if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
        if (n > 32) {
            std::memcpy(to + 16, from + 16, 16);
            std::memcpy(to + n - 32, from + n - 32, 16);
        }
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

// Any length; the short ones as above.
inline void CopyPiece(uint8_t* to, const uint8_t* from, size_t n) {
    if (n <= kShortCopyMax) [[likely]] {
        CopyShort(to, from, n);
    } else {
        std::memcpy(to, from, n);
    }
}
