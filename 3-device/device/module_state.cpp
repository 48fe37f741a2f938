#include "device/module_state.h"

void ResetDeviceState() {
    ResetUpperMemoryState();
    ResetDisplayDeviceState();
    ResetInputDeviceState();
    ResetInputCommandsState();
    ResetSoundState();
}
