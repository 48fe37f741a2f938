// What the program can ask about the platform, the look-up of functions in
// shared libraries it has loaded, and the debugging prints.
#pragma once

#include <ctime>
#include <string>
#include <vector>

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

// Settings width, height and fullscreen := the arguments truncated; the
// screen keeps its size on this platform; then five frames are presented.
void CmdSetScreenMode(double width, double height, double fullscreen);

// Prints the text as it is (no newline added).
void PrintString(const DynString& text);
// Prints the text and one newline.
void PrintTextLine(const char* text);
