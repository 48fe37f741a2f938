// Small string utilities beside DynString's own (CharAt, SetCharAt,
// TrimTrailingControl, ConstructHex, BackslashesToSlashes, RemoveFile in
// dyn_string.h): ASCII case conversion and two character-set scans.
#pragma once

#include "runtime/dyn_string.h"

// A copy of s with "A".."Z" lowered (or "a".."z" raised); every other byte,
// those above 127 included, stays. No locale is consulted.
DynString StringToLower(const DynString& s);
DynString StringToUpper(const DynString& s);

// The first character of s that occurs in set, or null when none does.
const char* FindFirstOf(const char* s, const char* set);
// The first character of s that does not occur in set, or null when every
// one does (an empty s gives null, an empty set gives s when s is not empty).
const char* FindFirstNotOf(const char* s, const char* set);
