// The executable's directory, found the same way at start-up and at program
// end, with the same trace on standard output.
#pragma once

#include "runtime/dyn_string.h"

// The executable's path from /proc/<pid>/exe (read whole, whatever its
// length), else from the environment variable "_", else "./"; then cut at
// its rightmost '/' or '\' (a separator at position 0 is not looked at, so
// "/prog" stays whole). found, when given, is set to false when neither
// gave the path ("./" is only a guess).
DynString FindExecutableDirectory(bool* found = nullptr);

// FindExecutableDirectory, then chdir to it, printing the outcome as
// chdir("<dir>") = 1 or 0. Returns the directory text whatever the outcome.
DynString ChangeToExecutableDirectory();

// Changes the working directory and prints chdir("<path>") = 1 or 0.
bool ChangeDirectoryReported(const char* path);
