// Presses held over from the screen before. A tap or a fire press that
// leaves one screen is usually still down when the next screen first reads
// the controls; read as a fresh press it would act twice (shuffle the
// puzzle into place, reverse its controls, steer the snake, set off a chain).
// So every screen that reads presses starts with IgnoreHeldPresses, and
// reads them through the two calls below: what was down then reads as up
// until it is let go; a press that begins later counts at once.
#pragma once

// A screen begins: the touch and every button down at its first read of
// them are held over.
void IgnoreHeldPresses();

// CmdKeyState under the rule: true while the key of code is down by a
// press of this screen.
bool KeyDown(double code);

// CmdGetPointerState under the rule: the position as it is, the touched
// flag 0 while the touch is held over.
void GetPointerState(double* x, double* y, double* down, double* button2);
