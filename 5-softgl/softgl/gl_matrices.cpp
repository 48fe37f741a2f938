/*
 * Builds and combines the 16.16 row-major 4x4 matrices used as transforms, as the rows applied to
 * (x, y, z, 1): identity, product, orthographic, frustum, perspective and look-at. Every product
 * is widened to 64 bits and shifted right by 16 once per sum. The ortho and frustum builders
 * return false on a zero extent and leave out as it was, while the perspective builder falls back
 * to identity.
 */
#include "softgl/gl_matrices.h"

#include <algorithm>

#include "raster/fixed_math.h"
#include "runtime/int_math.h"

using intmath::WrapAdd;
using intmath::WrapNeg;
using intmath::WrapSub;

namespace {

void ClearMatrix(int32_t* m) { std::fill(m, m + 16, 0); }

// (a x b - c x d) >> 16 with 64-bit products.
int32_t DifferenceOfProducts(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Both products and their difference stay in 64 bits, so only the shifted result is cut to 32
    // bits.
    return static_cast<int32_t>((static_cast<int64_t>(a) * b - static_cast<int64_t>(c) * d) >> 16);
}

void Cross(const int32_t* a, const int32_t* b, int32_t* out) {
    out[0] = DifferenceOfProducts(a[1], b[2], a[2], b[1]);
    out[1] = DifferenceOfProducts(a[2], b[0], a[0], b[2]);
    out[2] = DifferenceOfProducts(a[0], b[1], a[1], b[0]);
}

void Normalise(int32_t* v) {
    const int64_t squares = static_cast<int64_t>(v[0]) * v[0] + static_cast<int64_t>(v[1]) * v[1] +
                            static_cast<int64_t>(v[2]) * v[2];
    // squares >> 16 is the squared length in 16.16, and its inverse square root scales each
    // component.
    const int32_t scale = FixedInvSqrt(static_cast<int32_t>(squares >> 16));
    for (int i = 0; i < 3; ++i) v[i] = FixedMul(v[i], scale);
}

}  // namespace

void SetIdentityMatrix(int32_t* m) {
    ClearMatrix(m);
    m[0] = m[5] = m[10] = m[15] = kFixedOne;
}

void MultiplyMatrices(int32_t* out, const int32_t* a, const int32_t* b) {
    // The product is built in a local first, so out may be the same array as a or b.
    int32_t product[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            int64_t sum = 0;
            for (int k = 0; k < 4; ++k) sum += static_cast<int64_t>(a[4 * i + k]) * b[4 * k + j];
            product[4 * i + j] = static_cast<int32_t>(sum >> 16);
        }
    }
    std::copy(product, product + 16, out);
}

bool MakeOrthoMatrix(int32_t* out, int32_t l, int32_t r, int32_t b, int32_t t, int32_t n, int32_t f) {
    const int32_t width = WrapSub(r, l);
    const int32_t height = WrapSub(t, b);
    const int32_t depth = WrapSub(f, n);
    // A zero width, height or depth would divide by zero.
    if (width == 0 || height == 0 || depth == 0) return false;
    ClearMatrix(out);
    // For example, l = -1.0 and r = 1.0 give width 2.0, so out[0] = 1.0 and out[3] = 0.
    out[0] = FixedDiv(2 * kFixedOne, width);
    out[3] = FixedDiv(WrapNeg(WrapAdd(l, r)), width);
    out[5] = FixedDiv(2 * kFixedOne, height);
    out[7] = FixedDiv(WrapNeg(WrapAdd(b, t)), height);
    out[10] = FixedDiv(-2 * kFixedOne, depth);
    out[11] = FixedDiv(WrapNeg(WrapAdd(n, f)), depth);
    out[15] = kFixedOne;
    return true;
}

bool MakeFrustumMatrix(int32_t* out, int32_t l, int32_t r, int32_t b, int32_t t, int32_t n, int32_t f) {
    const int32_t width = WrapSub(r, l);
    const int32_t height = WrapSub(t, b);
    const int32_t depth = WrapSub(f, n);
    if (width == 0 || height == 0 || depth == 0) return false;
    const int32_t twoNear = WrapAdd(n, n);
    ClearMatrix(out);
    out[0] = FixedDiv(twoNear, width);
    out[2] = FixedDiv(WrapAdd(l, r), width);
    out[5] = FixedDiv(twoNear, height);
    out[6] = FixedDiv(WrapAdd(b, t), height);
    out[10] = FixedDiv(WrapNeg(WrapAdd(n, f)), depth);
    // FixedMul(twoNear, f) is 2nf, still in 16.16, before dividing by the depth.
    out[11] = FixedDiv(WrapNeg(FixedMul(twoNear, f)), depth);
    out[14] = -kFixedOne;
    return true;
}

void MakePerspectiveMatrix(int32_t* out, int32_t fovy, int32_t aspect, int32_t n, int32_t f) {
    const int32_t angle = FixedMul(fovy / 2, 1143);  // degrees to radians
    const int32_t sine = FixedSin(angle);
    // Degenerate inputs yield identity rather than a failure, since this builder returns nothing.
    if (n == f || sine == 0 || aspect == 0) {
        SetIdentityMatrix(out);
        return;
    }
    // The cotangent of half the field of view scales y, and x is scaled by that cotangent over
    // aspect.
    const int32_t cot = FixedDiv(FixedCos(angle), sine);
    const int32_t depth = WrapSub(f, n);
    ClearMatrix(out);
    out[0] = FixedDiv(cot, aspect);
    out[5] = cot;
    out[10] = FixedDiv(WrapNeg(WrapAdd(n, f)), depth);
    out[11] = FixedDiv(FixedMul(WrapNeg(WrapAdd(n, n)), f), depth);
    out[14] = -kFixedOne;
}

void MakeLookAtMatrix(int32_t* out, const int32_t eye[3], const int32_t centre[3], const int32_t up[3]) {
    int32_t forward[3] = {WrapSub(centre[0], eye[0]), WrapSub(centre[1], eye[1]), WrapSub(centre[2], eye[2])};
    Normalise(forward);
    int32_t side[3];
    Cross(forward, up, side);
    // up need not be unit length or perpendicular, so side is normalised after the cross product;
    // upward, the cross of two unit perpendicular vectors, is left as it comes.
    Normalise(side);
    int32_t upward[3];
    Cross(side, forward, upward);
    int32_t rotation[16] = {};
    for (int j = 0; j < 3; ++j) {
        rotation[j] = side[j];
        rotation[4 + j] = upward[j];
        rotation[8 + j] = WrapNeg(forward[j]);
    }
    rotation[15] = kFixedOne;
    int32_t translation[16];
    SetIdentityMatrix(translation);
    translation[3] = WrapNeg(eye[0]);
    translation[7] = WrapNeg(eye[1]);
    translation[11] = WrapNeg(eye[2]);
    // rotation times translation, so a vertex is first moved by minus the eye and then turned.
    MultiplyMatrices(out, rotation, translation);
}
