// The scan converter's integer divisions: a Newton reciprocal in two
// precisions and an exact floor division. None of them divides per pixel;
// they run once per vertex, edge, triangle or 16-pixel run.
#pragma once

#include <cstdint>

// About 2^32 / a (the 16.16 reciprocal of a 16.16 value), with the sign of a.
// 0 gives 0x7FFFFFFF. Magnitudes below 8 give no usable result.
int32_t FixedReciprocal(int32_t a);

// The same reciprocal with its correction factor kept in 8.24, for the
// doubled triangle area (a > 15); it has no zero or sign handling.
int32_t FixedReciprocalPrecise(int32_t a);

// quotient = floor(n / d), remainder = n - quotient * d (0 <= remainder < d)
// for every n and d > 0. Outside that contract it never traps: d = 0 gives
// the quotient 0x7FFFFFFF (or INT32_MIN for n < 0) and remainder 0; d < 0
// gives the floor quotient saturated to 32 bits and remainder n - q * d cut
// to 32 bits (INT32_MIN / -1 gives 0x7FFFFFFF).
void FloorDivMod(int32_t n, int32_t d, int32_t* quotient, int32_t* remainder);
