/*
 * Sets fixed screen size, frame rate, fullscreen and debug settings, then starts the engine with a
 * command-line buffer, clears any earlier error record, runs the game collection and ends the
 * program.
 */
#include "game/program_start.h"

#include <cstdio>

#include "runtime/command_line.h"
#include "runtime/engine_startup.h"
#include "runtime/errors.h"
#include "runtime/program_end.h"
#include "runtime/settings.h"

namespace {

constexpr uint32_t kCommandLineBufferSize = 256;

// Stands in for the menu until the games are built.
void RunCollection() { std::puts("The game collection is not built yet."); }

}  // namespace

void StartProgram() {
    gSettingScreenWidth = 320;
    gSettingScreenHeight = 240;
    gSettingFrameRate = 60;
    gSettingFullscreen = 1;
    gSettingDebug = 0;
    StartEngine(0, 0, gCommandLine.GetWriteBuffer(kCommandLineBufferSize), 0, "Pressorama");
    ClearErrorRecord();
    RunCollection();
    EndProgram();
}
