// Number text: the one rule by which every number of the runtime becomes
// text. Ten significant digits as printf's "%#.10g", then trimmed: no
// leading zero before the point (.5, -.25), no trailing zeros and no
// trailing point in the plain form; the exponent form keeps its mantissa
// whole (1.000000000e+20). Zero of either sign reads 0; infinities and NaN
// keep printf's spelling. DynString's number constructors and assignments
// (dyn_string.h) produce this text; ints read as plain decimal.
#pragma once

#include <cstdint>

#include "runtime/dyn_string.h"

// Room FormatNumber needs for precision 10: sign, ten digits, point, "e",
// exponent sign, three exponent digits, NUL (the plain form of 0.0001..
// needs the same). Larger precisions need precision + 8 bytes.
inline constexpr int32_t kNumberTextSize = 18;

// Writes the number text of value with the given significant digits into
// buffer and returns buffer. Every caller passes precision 10. The text may
// still be ".0" or end in "."; FinishNumberText settles both.
char* FormatNumber(double value, int32_t precision, char* buffer);

// The last step of every number-to-string conversion: ".0" becomes "0" and
// a trailing "." is dropped. Works in place.
void FinishNumberText(char* text);

// value printed by printf in fixed notation, "%W.Df", with W and D the
// arguments truncated toward zero (blanks pad left for W > 0, right for
// W < 0; D below 0 counts as 0). The result owns a 512-byte block and its
// text is cut at 511 characters, whatever W and D ask for.
DynString FormatNumberFixed(double width, double decimals, double value);

// The length of value's number text, as a double.
double NumberTextLength(double value);
