/*
 * Resets the files layer: first the archive state, then the file-unit state.
 */
#include "files/module_state.h"

void ResetFilesState() {
    ResetArchiveState();
    ResetFileUnitState();
}
