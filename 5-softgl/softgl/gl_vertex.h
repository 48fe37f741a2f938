// One submitted vertex in 16.16 fixed point, as display lists keep it.
#pragma once

#include <cstdint>

struct GlVertex {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t nx = 0;
    int32_t ny = 0;
    int32_t nz = 0;
    int32_t r = 0;  // 1.0 = full intensity
    int32_t g = 0;
    int32_t b = 0;
    int32_t u = 0;
    int32_t v = 0;
};
