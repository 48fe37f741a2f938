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
// The one table. It is never destroyed: its teardown is
// CloseExternalLibraries, which the file unit registers as the first of its
// exit handlers, so that it runs last.
extern ExternalLibraryTable& gExternalLibraries;
// The table's exit-time handler: closes every handle and frees the table's
// storage. Safe to run more than once.
void CloseExternalLibraries();

// *out := the address of function in the loaded library of that name (case
// ignored), or null. Without a loaded library of that name, and with
// gSettingDebug set, prints "Failed to load: <library in lower case>"
// (no newline).
void LookupExternalFunction(const DynString& library, const DynString& function, void** out);
