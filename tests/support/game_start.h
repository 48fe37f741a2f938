// Engine start-up the way the game collection starts it, for tests that run
// the engine in a process of their own: the game's settings (320 x 240, 60
// frames per second, fullscreen, input flag 1), StartEngine with the game's
// title, and a clear error record. The display and clock come from the
// environment as in the game.
#pragma once

#include <cstdint>

#include "app/engine_startup.h"
#include "runtime/errors.h"
#include "runtime/settings.h"

inline void StartEngineAsTheGame(int32_t debug = 0) {
    gSettingScreenWidth = 320;
    gSettingScreenHeight = 240;
    gSettingFrameRate = 60;
    gSettingInputFlag = 1;
    gSettingFullscreen = 1;
    gSettingScreenOption = 0;
    gSettingDebug = debug;
    StartEngine(0, 0, nullptr, 0, "Pressorama");
    ClearErrorRecord();
}
