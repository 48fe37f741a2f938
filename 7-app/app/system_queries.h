// What the program can ask about the platform, and the debugging prints.
// (The look-up of functions in loaded libraries is runtime/external_libraries.h.)
#pragma once

#include <ctime>

#include "runtime/dyn_string.h"

// Platform information by keyword, compared in upper case (ASCII letters
// only): "" -> "GP2X"; "GLEXT:..." -> "0"; "ID" -> the device identity;
// "DEVICE" -> "F200" with a touchscreen, "F100" without; "TIME" -> the local
// date and time; anything else "NO_DATA". Never fails.
DynString CmdQuerySystemInfo(const DynString& key);

// The device identity: the 24 bytes of the identity memory when they read
// whole, else the drive identity (handheld only), else "FA17ED".
DynString DeviceIdentity();

// Local time as "Y-M-D hh:mm:ss": date fields without padding, time fields
// right-aligned in two characters padded with a blank ("2010-1-1  0: 0: 0").
DynString FormatLocalDateTime(std::time_t when);

// Settings width, height and fullscreen := the arguments truncated; the
// screen keeps its size on this platform; then five frames are presented.
void CmdSetScreenMode(double width, double height, double fullscreen);

// Prints the text as it is (no newline added).
void PrintString(const DynString& text);
// Prints the text and one newline.
void PrintTextLine(const char* text);
