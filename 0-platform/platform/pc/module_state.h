// The platform's state on the PC is the emulated machine: its reset, and the
// resets beside each part's globals that it calls. The run mode (the clock,
// window or headless) and scoped overrides (process operations) are the
// caller's and are left alone.
#pragma once

namespace platform::pc {

// The emulated handheld back at power-on, its input released.
void ResetPlatformState();

// The machine at power-on, register logging off (emulator.cpp); the input
// reset is in input_emulation.h.
void ResetEmulatorState();
// Every key let go (emulated_keys.cpp); no script replayed (script_replay.cpp).
void ResetEmulatedKeysState();
void ResetScriptReplayState();
// The private extraction folder removed when empty and made afresh on the
// next call (extract_directory.cpp).
void ResetExtractDirectoryState();

}  // namespace platform::pc
