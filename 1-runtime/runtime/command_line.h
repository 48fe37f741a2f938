// The program's command line: the process arguments joined into one text.
#pragma once

#include "runtime/dyn_string.h"

// Each argument, from argument 0 to the last, followed by one blank.
extern DynString gCommandLine;

// The program's main entry: appends every argument and a blank to gCommandLine.
void CollectCommandLine(int argc, const char* const* argv);

// A copy of gCommandLine.
DynString CmdGetCommandLine();

// Frees gCommandLine's text (an exit-time handler; it may run more than once
// and leaves an empty string behind).
void DestroyCommandLine();
