// Little-endian integers in byte buffers, assembled byte by byte so that
// neither the host's byte order nor its alignment rules matter.
#pragma once

#include <cstdint>

namespace lebytes {

// N little-endian bytes (N from 1 to 4) of an unsigned value.
template <int N>
inline uint32_t Load(const uint8_t* p) {
    uint32_t value = 0;
    for (int i = 0; i < N; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
}

template <int N>
inline void Store(uint8_t* p, uint32_t value) {
    for (int i = 0; i < N; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t Load32(const uint8_t* p) { return Load<4>(p); }
inline void Store32(uint8_t* p, uint32_t value) { Store<4>(p, value); }

}  // namespace lebytes
