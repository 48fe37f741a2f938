// The handheld's controls emulated on a PC (see docs/input.md).
//
// One emulated state feeds the input seam: a button word and a finger
// (down or up, at a screen pixel). The window's keyboard and mouse set it,
// and so does an input script replayed against the tick clock, so a
// headless run is reproducible. The touchscreen turns the finger into raw
// samples through the inverse of the calibration it serves (the built-in
// one until the calibration file is read: the text handed out is parsed
// here too); every read answers at once with the current state. A press
// in the window that comes and goes between two reads still counts: the
// touchscreen's next read is touched, and the button word shows the key
// for a whole pass of reads (emulated_keys.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/input_hw.h"
#include "platform/pc/input_script.h"
#include "platform/pc/window_events.h"

namespace platform::pc {

// Environment variables read by the emulation.
constexpr const char* kInputScriptVariable = "PRESS_INPUT_SCRIPT";   // script file to replay
constexpr const char* kCalibrationVariable = "PRESS_POINTERCAL";     // calibration file; none by default
// Both name regular files; a longer script is ignored, like one that cannot be read.
constexpr size_t kInputScriptMaxBytes = size_t{16} << 20;

// Pressure of an emulated touch (any non-zero value reads as touched).
constexpr uint16_t kEmulatedPressure = 100;

// --- Window frontend -------------------------------------------------------

// The window event sink: arrow keys drive the stick (two arrows held give
// the diagonal), one key per button (docs/input.md), mouse press and drag
// are a touch.
void HandleWindowEvent(const WindowInputEvent& event);

// --- Input scripts (format: input_script.h) --------------------------------

// Replaces the script being replayed; events are applied on the first
// device read at or after their time.
void SetInputScript(std::vector<InputScriptEvent> events);

// --- Direct control (tests) -------------------------------------------------

// Everything released, both devices present and closed, no script, no
// queued samples, read count 0.
void ResetInputEmulationState();
void SetDevicesPresent(bool gpio, bool touchscreen);
void SetEmulatedButtons(uint32_t word);
void SetEmulatedTouch(bool down, int32_t x, int32_t y);
// The current button word (script and direct bits together with the keys held).
uint32_t EmulatedButtons();
// Samples handed out, in order, before the current state is read again; a
// queued failure makes that read return 0 (nothing came).
void QueueTouchSample(const TouchSample& sample);
void QueueTouchReadFailure();
uint32_t TouchReadCount();

}  // namespace platform::pc
