// Engine start-up the way the game collection starts it, for tests that run
// the engine in a process of their own: the game's settings, StartEngine with
// the game's title, and a clear error record. The display and clock come from
// the environment as in the game.
#pragma once

#include <cstdint>

#include "app/engine_startup.h"
#include "game/program_start.h"
#include "runtime/errors.h"
#include "runtime/settings.h"

inline void StartEngineAsTheGame(int32_t debug = 0) {
    ApplyGameSettings();
    gSettingDebug = debug;
    StartEngine(0, 0, nullptr, 0, "Pressorama");
    ClearErrorRecord();
}
