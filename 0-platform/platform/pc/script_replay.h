// The input script being replayed against the tick clock or the frames
// shown, and the pacing of idle waits that follows from it: while the
// buttons are read and no scripted event lies ahead, input can only come
// from outside (a window, a signal), so sleeps on virtual time then take
// real time too and an idle run does not spin a core.
#pragma once

#include <vector>

#include "platform/pc/input_script.h"

namespace platform::pc {

// Replaces the script (events in one unit, in time order); replay starts
// again from its first event.
void ReplaceInputScript(std::vector<InputScriptEvent> events);
// The script PRESS_INPUT_SCRIPT names, when it is set and can be used;
// otherwise the settings line (platform/environment.h).
void LoadInputScriptFromEnvironment();
// Hands every event that is due, by the tick clock or the frames shown, to
// apply, in order.
void ApplyDueScriptEvents(void (*apply)(const InputScriptEvent&));
// Sets how virtual sleeps pass for whether the buttons are being read.
void PaceIdleWaits(bool buttonsRead);
// No script, and no position in one.
void ResetInputScript();

}  // namespace platform::pc
