/*
 * Returns every runtime global to its load-time value by calling each file's reset.
 */
#include "runtime/module_state.h"

void ResetRuntimeState() {
    ResetErrorsState();
    ResetSettingsState();
    ResetIsaacState();
    ResetDataStatementsState();
    ResetCommandLineState();
    ResetExternalLibrariesState();
}
