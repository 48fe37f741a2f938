// The 2D side's state: its reset, and the resets beside each file's globals
// that it calls.
#pragma once

// No screen object (whoever made it frees it), no texture bound, font 0, no
// PNG reader open, no polygon begun.
void ResetGfx2dState();

void ResetCommands2dState();    // commands_2d.cpp
void ResetPngFileState();       // png_file.cpp
void ResetPrimitivesState();    // primitives.cpp
void ResetScreenObjectState();  // open_gl_rainbows.cpp
