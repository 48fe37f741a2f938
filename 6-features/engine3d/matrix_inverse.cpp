/*
 * Inverts and inspects the upper 3x3 block and translation of column-major 4x4 matrices.
 * InvertRigidMatrix transposes the rotation in place and applies it to the negated translation,
 * assuming an orthonormal block; IsRigidMatrix checks that within 1e-5. InvertAffineMatrix works
 * in double through the adjugate and fails on a zero or non-finite determinant. LargestStretch
 * gives the largest factor by which the 3x3 block lengthens a vector. Both inverses write the
 * bottom row as 0, 0, 0, 1.
 */
#include "engine3d/matrix_inverse.h"

#include <algorithm>
#include <cmath>
#include <utility>

void InvertRigidMatrix(float m[16]) {
    // The translation is saved because the loop overwrites m[12..14] one entry at a time, while
    // each new entry needs all three old ones.
    const float t0 = m[12], t1 = m[13], t2 = m[14];
    std::swap(m[1], m[4]);
    std::swap(m[2], m[8]);
    std::swap(m[6], m[9]);
    // Column j of the old rotation is row j of the new one.
    for (int j = 0; j < 3; ++j) m[12 + j] = -m[j] * t0 - m[4 + j] * t1 - m[8 + j] * t2;
    m[3] = m[7] = m[11] = 0;
    m[15] = 1;
}

bool InvertAffineMatrix(float m[16]) {
    double a[3][3];  // a[row][column]
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) a[row][column] = m[4 * column + row];
    double inverse[3][3];
    // The cofactors are stored transposed, so inverse holds the adjugate, and det expands along
    // row 0 of a.
    inverse[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    inverse[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    inverse[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    inverse[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    inverse[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    inverse[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    inverse[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    inverse[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    inverse[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const double det = a[0][0] * inverse[0][0] + a[0][1] * inverse[1][0] + a[0][2] * inverse[2][0];
    // Returns before any write, so a singular matrix keeps its values.
    if (det == 0 || !std::isfinite(det)) return false;
    const double t[3] = {m[12], m[13], m[14]};
    for (int row = 0; row < 3; ++row) {
        double moved = 0;
        for (int column = 0; column < 3; ++column) {
            inverse[row][column] /= det;
            moved += inverse[row][column] * t[column];
        }
        // The new translation is -A^-1 t. Example: a uniform scale of 2 with t = (4,0,0) becomes a
        // scale of 0.5 with translation (-2,0,0).
        m[12 + row] = static_cast<float>(-moved);
    }
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) m[4 * column + row] = static_cast<float>(inverse[row][column]);
    m[3] = m[7] = m[11] = 0;
    m[15] = 1;
    return true;
}

bool IsRigidMatrix(const float m[16]) {
    // The bottom row must be exactly 0, 0, 0, 1. The negated test makes NaN fail.
    if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) return false;
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) {
            const double dot = double{m[4 * i]} * m[4 * j] + double{m[4 * i + 1]} * m[4 * j + 1] +
                               double{m[4 * i + 2]} * m[4 * j + 2];
            const double want = i == j ? 1.0 : 0.0;
            if (!(std::fabs(dot - want) <= 1e-5)) return false;
        }
    }
    return true;
}

float LargestStretch(const float m[16]) {
    // The largest eigenvalue of the symmetric A^T A, in closed form.
    double b[3][3];
    // b[i][j] is the dot product of columns i and j of the 3x3 block.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            b[i][j] = double{m[4 * i]} * m[4 * j] + double{m[4 * i + 1]} * m[4 * j + 1] +
                      double{m[4 * i + 2]} * m[4 * j + 2];
    const double off = b[0][1] * b[0][1] + b[0][2] * b[0][2] + b[1][2] * b[1][2];
    double largest;
    // A diagonal b has its eigenvalues on the diagonal. Example: a scale of diag(3,1,1) gives 9,
    // 1, 1 and returns 3.
    if (off == 0) {
        largest = std::max(b[0][0], std::max(b[1][1], b[2][2]));
    } else {
        // Shifting by the mean q and scaling by p leaves det(c) / 2 = cos(3 phi). The clamp keeps
        // rounding from pushing acos past its domain.
        const double q = (b[0][0] + b[1][1] + b[2][2]) / 3;
        const double p2 = (b[0][0] - q) * (b[0][0] - q) + (b[1][1] - q) * (b[1][1] - q) +
                          (b[2][2] - q) * (b[2][2] - q) + 2 * off;
        const double p = std::sqrt(p2 / 6);
        double c[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c[i][j] = (b[i][j] - (i == j ? q : 0)) / p;
        const double det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                           c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                           c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
        const double phi = std::acos(std::clamp(det / 2, -1.0, 1.0)) / 3;
        largest = q + 2 * p * std::cos(phi);
    }
    // Taking the max with 0 stops a slightly negative rounded eigenvalue from producing NaN.
    return static_cast<float>(std::sqrt(std::max(largest, 0.0)));
}
