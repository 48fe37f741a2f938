// The shared libraries the program has loaded, and the look-up of functions
// in them.
#pragma once

#include <vector>

#include "runtime/dyn_string.h"

// The shared libraries the program has loaded: handle i is named names[i],
// in lower case. A null handle counts as not loaded. Nothing in the engine
// adds an entry; the table exists for compiled code that does.
struct ExternalLibraryTable {
    std::vector<void*> handles;
    std::vector<DynString> names;
};
// Defined with the file unit's globals, which fixes its place among them.
extern ExternalLibraryTable gExternalLibraries;
// The table's exit-time handler: closes every handle and empties the table.
// Safe to run more than once.
void CloseExternalLibraries();

// *out := the address of function in the loaded library of that name (case
// ignored), or null. Without a loaded library of that name, and with
// gSettingDebug set, prints "Failed to load: <library in lower case>"
// (no newline).
void LookupExternalFunction(const DynString& library, const DynString& function, void** out);
