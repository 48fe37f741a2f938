// The runtime's string operators: "+" between strings and numbers in any
// order, and the six relations between two strings or a string and a number.
//
// Operand kinds (strkind below) name the functions: Concat<Left><Right>
// (ConcatStringDouble joins a String and a Double) and <Relation><Left><Right>
// (LessEqualIntString is Int <= String).
//
// Concatenations return a new string: the left operand's text followed by
// the right's, doubles and floats as number text (number_text.h), ints in
// decimal. The result's capacity follows the 512-byte rule, so even two
// empty operands give a string owning a block.
//
// Comparisons return 1.0 or 0.0. Two texts compare as strcmp does (bytes as
// unsigned values, a prefix is smaller); EqualStringString is
// DynString::Equals and compares no bytes when the lengths differ. A number
// against a string reads the string as strtod does (0.0 when it does not
// start with a number) and compares the two doubles, so a NaN on either side
// makes every relation false but NotEqual.
#pragma once

#include <cstdint>

#include "runtime/dyn_string.h"

// How each operand kind is passed.
namespace strkind {
using String = const DynString&;
using CString = const char*;
using Int = int32_t;
using Float = float;
using Double = double;
}  // namespace strkind

// Every pairing but two numbers ("+" between numbers is arithmetic).
#define PRESS_STRING_CONCAT_PAIRS(X)                                                             \
    X(String, String) X(CString, String) X(Int, String) X(Float, String) X(Double, String)        \
    X(String, CString) X(CString, CString) X(Int, CString) X(Float, CString) X(Double, CString)   \
    X(String, Int) X(CString, Int) X(String, Float) X(CString, Float) X(String, Double)          \
    X(CString, Double)

// Text against text, and each number kind against each text kind both ways.
#define PRESS_STRING_COMPARE_PAIRS(X)                                                            \
    X(String, String) X(String, CString) X(CString, String) X(CString, CString)                  \
    X(Int, String) X(String, Int) X(Float, String) X(String, Float) X(Double, String)            \
    X(String, Double) X(Int, CString) X(CString, Int) X(Float, CString) X(CString, Float)        \
    X(Double, CString) X(CString, Double)

#define PRESS_STRING_RELATIONS(X, L, R)                                                          \
    X(Equal, L, R) X(NotEqual, L, R) X(Less, L, R) X(LessEqual, L, R) X(Greater, L, R)           \
    X(GreaterEqual, L, R)

#define PRESS_DECLARE_CONCAT(L, R) DynString Concat##L##R(strkind::L left, strkind::R right);
#define PRESS_DECLARE_COMPARE(Rel, L, R) double Rel##L##R(strkind::L left, strkind::R right);
#define PRESS_DECLARE_RELATIONS(L, R) PRESS_STRING_RELATIONS(PRESS_DECLARE_COMPARE, L, R)
PRESS_STRING_CONCAT_PAIRS(PRESS_DECLARE_CONCAT)
PRESS_STRING_COMPARE_PAIRS(PRESS_DECLARE_RELATIONS)
#undef PRESS_DECLARE_RELATIONS
#undef PRESS_DECLARE_COMPARE
#undef PRESS_DECLARE_CONCAT

// strcmp of the string's text with b: negative, 0 or positive.
int32_t CompareStringCString(const DynString& a, const char* b);

// The string's number value against b: -1 smaller, 1 greater, 0 otherwise
// (equal, or a NaN on either side).
int32_t CompareStringNumber(const DynString& a, const double& b);
