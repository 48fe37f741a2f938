// The input commands that wait for input or run frames of their own: short
// waits that keep the window alive and end the program on a quit request or
// the exit combination, and one-line text entry drawn on the screen.
// Numbers pass as doubles, text as DynString; main thread only. Without
// gInputDevice (or, for text entry, gScreen) they return at once.
#pragma once

#include <cstdint>

#include "runtime/dyn_string.h"

// The screen's event pump for a wait that presents no frame: keeps the
// window alive, and a quit request (the window closed) ends the program.
void PumpOrEnd();
// A short pause that ends early on input: at most 15 passes of 5 ms each.
// Non-zero when input was seen. Ends the program on the exit combination.
int32_t WaitForAnyInput();
// Waits for a key that types a character, then for its release.
void CmdWaitKey();
// Waits for the end of a touch, then for a new touch.
void CmdWaitTouch();
// One-line text entry at x, y over the current screen, in the current font:
// typed characters append, backspace drops the last, Enter ends. A blinking
// "_" marks the end. Borrows off-screen screen 3.
void CmdInputLine(DynString& text, double x, double y);
// "File:" edited by CmdInputLine at (0, 100), prompt included.
DynString CmdInputFileName();
// CmdInputLine on an empty text; the number it reads as.
void CmdInputNumber(double* out, double x, double y);
