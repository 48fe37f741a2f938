// Engine settings: plain integers that the program's start routine writes
// before StartEngine. They hold 0 until then.
#pragma once

#include <cstdint>

extern int32_t gSettingScreenWidth;   // screen width given to the screen set-up
extern int32_t gSettingScreenHeight;  // screen height given to the screen set-up
extern int32_t gSettingFrameRate;     // frame-rate limit, frames per second
extern int32_t gSettingFullscreen;    // non-zero: start-up enters fullscreen
extern int32_t gSettingDebug;         // non-zero: end-of-program report and debug prints
extern int32_t gSettingInputFlag;     // handed to the input device's opening (its flag byte gets the negation)
extern int32_t gSettingScreenOption;  // handed to the screen set-up; nothing on this platform reads it
