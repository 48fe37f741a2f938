// The game collection's start routine: settings, engine start-up, the games,
// program end.
#pragma once

// The collection's settings: 320 x 240, 60 frames per second, input flag 1,
// fullscreen, no debug report.
void ApplyGameSettings();

// Writes the settings, starts the engine with the title "Pressorama", clears the
// error record, runs the collection and ends the program. Does not return.
// An allocation failure that reaches it ends the program through
// RaiseOutOfMemory (runtime/errors.h).
[[noreturn]] void StartProgram();
