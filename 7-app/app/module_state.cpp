/*
 * Resets the program-end, frame and engine start-up state, in that order.
 */
#include "app/module_state.h"

void ResetAppState() {
    ResetProgramEndState();
    ResetFrameState();
    ResetEngineStartupState();
}
