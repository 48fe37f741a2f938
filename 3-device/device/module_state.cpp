/*
 * Calls the six per-file resets in turn, upper memory first, sound last.
 */
#include "device/module_state.h"

void ResetDeviceState() {
    ResetUpperMemoryState();
    ResetDisplayDeviceState();
    ResetSyncPulseState();
    ResetInputDeviceState();
    ResetInputCommandsState();
    ResetSoundState();
}
