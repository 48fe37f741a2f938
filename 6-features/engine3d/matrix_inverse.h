// Inverting the 4x4 column-major matrices of matrix4.h that place a mesh in
// the world, and the two properties that choose how: rigid or affine, and
// how far the inverse stretches lengths.
#pragma once

// m := the inverse of the rigid motion it describes (transposed rotation,
// translation -(R^T t)). A scale or shear in m is not undone.
void InvertRigidMatrix(float m[16]);

// m := its inverse as an affine map (the last row taken as 0 0 0 1).
// Returns false, leaving m alone, when its 3x3 block is singular or not finite.
bool InvertAffineMatrix(float m[16]);

// True when the 3x3 block of m is a rotation (orthonormal columns within
// 1e-5) and the last row is 0 0 0 1: InvertRigidMatrix inverts it.
bool IsRigidMatrix(const float m[16]);

// The largest factor by which the 3x3 block of m stretches a vector (its
// largest singular value).
float LargestStretch(const float m[16]);
