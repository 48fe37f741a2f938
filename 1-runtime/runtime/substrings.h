// Text commands that work on positions inside a string (counted from 0):
// character codes, substrings, search, replacement and splitting.
#pragma once

#include "runtime/arrays.h"
#include "runtime/dyn_string.h"

// A text of one character: the low 8 bits of code (truncated, negative gives
// 0, 2^32 and above give 4294967295); a character 0 gives an empty text.
DynString StringFromCharCode(double code);

// The code of the first byte, 0 to 255; 0 for an empty text.
double FirstCharCode(const DynString& text);

// Up to count characters from position start; empty when start is negative
// or past the end, or count is 0 or less. Both are truncated.
DynString MidString(const DynString& text, double start, double count);

// Position of the first occurrence of needle in haystack (strstr), -1.0 when
// there is none, 0.0 for an empty needle.
double FindSubstring(const char* haystack, const char* needle);
double FindSubstring(const DynString& haystack, const char* needle);
double FindSubstring(const char* haystack, const DynString& needle);
double FindSubstring(const DynString& haystack, const DynString& needle);

// Texts are taken by value where the result may be an argument's own storage
// (a string of the array being split, the text being replaced).

// Replaces every occurrence of find in text, in place, and returns a copy of
// the result. An empty find replaces nothing. When find and replacement
// differ in length, the next search starts one character after the
// replacement's end minus find's length, so replaced text can match again
// (aaaa with aa -> a gives a).
DynString ReplaceAll(DynString& text, DynString find, DynString replacement);

// Splits text at the characters of delimiters into array (re-dimensioned to
// the number of parts) and returns that number. Runs of delimiters, at the
// start, inside or at the end of the text, never give empty parts; an empty
// delimiter set gives the whole text as one part (none for an empty text).
double SplitToArray(DynString text, DynArray<DynString>& array, DynString delimiters);
