// 4x4 single-precision matrices of the 3D engine, column-major as in OpenGL:
// element 4j + i is row i, column j; elements 12..14 hold the translation and
// a point p maps to M x (p, 1).
#pragma once

namespace matrix4 {

inline void SetIdentity(float m[16]) {
    for (int k = 0; k < 16; ++k) m[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

inline void Copy(float to[16], const float from[16]) {
    for (int k = 0; k < 16; ++k) to[k] = from[k];
}

// m := m x x, every sum taken over k = 0..3 in order.
inline void MultiplyOnRight(float m[16], const float x[16]) {
    float result[16];
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += m[4 * k + row] * x[4 * column + k];
            result[4 * column + row] = sum;
        }
    }
    Copy(m, result);
}

}  // namespace matrix4
