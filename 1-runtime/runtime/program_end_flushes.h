// End-of-program flushes: functions that save what would otherwise be lost
// when the process is replaced instead of exiting (INI documents, line data
// not yet written back, buffered channel output). Program end (also in its
// at-exit run) and the command that executes another program run them after
// the engine's shutdown and before anything replaces the process, in the
// order they were registered.
//
// Each must be idempotent: it can run more than once (program end, then the
// at-exit run, then the file unit's own exit-time handlers). A flush that
// raises a runtime error does not run the flushes again.
#pragma once

// Registering the same function twice keeps one entry; at most 16 entries.
void RegisterProgramEndFlush(void (*flush)());
void UnregisterProgramEndFlush(void (*flush)());
void RunProgramEndFlushes();
