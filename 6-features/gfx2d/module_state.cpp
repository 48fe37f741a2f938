/*
 * Resets the 2D side's globals by calling each file's reset in turn.
 */
#include "gfx2d/module_state.h"

void ResetGfx2dState() {
    ResetScreenObjectState();
    ResetCommands2dState();
    ResetPngFileState();
    ResetPrimitivesState();
}
