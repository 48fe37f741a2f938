// The background cross-fade: a loading command that runs frames of its own.
#pragma once

#include "runtime/dyn_string.h"

// Loads a new background (screen 0) through the data archive and
// cross-fades from what has been drawn to it over 1.5 s of whole frames
// (the program's loop does not run meanwhile). A name that does not resolve,
// or no screen object, changes nothing.
void CmdLoadBackgroundFade(const DynString& file);
