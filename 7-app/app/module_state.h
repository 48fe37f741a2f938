// The application layer's state: its reset, and the resets beside each
// file's globals that it calls.
#pragma once

// No shutdown steps or full-screen switch installed, no failed start, the
// frame clocks at 0, no title.
void ResetAppState();

void ResetEngineStartupState();  // engine_startup.cpp
void ResetFrameState();          // frame.cpp
void ResetProgramEndState();     // program_end.cpp
