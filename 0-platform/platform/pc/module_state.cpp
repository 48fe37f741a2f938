#include "platform/pc/module_state.h"

#include "platform/clock.h"
#include "platform/pc/input_emulation.h"

namespace platform::pc {

void ResetPlatformState() {
    // The machine's first use in a process also picks the clock for the
    // frontend; the clock in use is kept.
    const bool virtualClock = IsVirtualClock();
    ResetEmulatorState();
    ResetInputEmulationState();
    ResetEmulatedKeysState();
    ResetScriptReplayState();
    ResetExtractDirectoryState();
    if (!virtualClock) UseRealClock();
}

}  // namespace platform::pc
