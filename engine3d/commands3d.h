// The 3D commands that compiled game code calls. Numbers arrive as the
// runtime's doubles: object, frame and sprite numbers and modes are
// truncated, coordinates rounded to float, colours taken as unsigned
// 0x00BBGGRR values. Object numbers outside 0..4095 are ignored by every
// command, as is everything before the 3D context exists.
#pragma once

#include "runtime/dyn_string.h"

// Resolves the name through the data archive (which may extract it) and
// loads the model or scene list into slot n; a name that resolves nowhere
// leaves the slot as it was.
void CmdLoadObject(const DynString& name, double n);
