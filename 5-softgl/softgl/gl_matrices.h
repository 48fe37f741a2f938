// 4x4 matrices of the GL front end: 16.16, row-major (element 4i + j is row
// i, column j), applied to column vectors, so the translation sits in
// elements 3, 7 and 11.
#pragma once

#include <cstdint>

void SetIdentityMatrix(int32_t* m);
// out := a x b, each element the sum of four 64-bit products shifted once.
// out may be a or b.
void MultiplyMatrices(int32_t* out, const int32_t* a, const int32_t* b);

// The projection builders take 16.16 arguments. The orthographic and
// frustum builders leave out untouched and return false when r = l, t = b or
// f = n (the matrix would divide by zero).
bool MakeOrthoMatrix(int32_t* out, int32_t l, int32_t r, int32_t b, int32_t t, int32_t n, int32_t f);
bool MakeFrustumMatrix(int32_t* out, int32_t l, int32_t r, int32_t b, int32_t t, int32_t n, int32_t f);
// fovy in degrees; the identity when n = f, aspect = 0 or the half angle's
// sine is 0.
void MakePerspectiveMatrix(int32_t* out, int32_t fovy, int32_t aspect, int32_t n, int32_t f);
// A viewing matrix: rows s, u, -f of the normalised frame, times the
// translation by -eye.
void MakeLookAtMatrix(int32_t* out, const int32_t eye[3], const int32_t centre[3], const int32_t up[3]);
