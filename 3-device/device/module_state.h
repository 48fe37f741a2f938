// The device layer's state: its reset, and the resets beside each file's
// globals that it calls.
#pragma once

// Upper memory closed with every buffer in it, the display unmapped and
// empty with no sync pulse learnt, the input and sound objects dropped
// (whoever made one frees it), the music freed, the input settings at their
// defaults.
void ResetDeviceState();

void ResetDisplayDeviceState();  // display_device.cpp
void ResetInputCommandsState();  // input_commands.cpp
void ResetInputDeviceState();    // input_device.cpp
void ResetSoundState();          // sound.cpp
void ResetSyncPulseState();      // sync_pulse.cpp
void ResetUpperMemoryState();    // upper_memory.cpp
