#include "game/program_start.h"

#include <cstdint>
#include <new>
#include <optional>

#include "app/engine_startup.h"
#include "app/program_end.h"
#include "game/chain.h"
#include "game/menu.h"
#include "platform/environment.h"
#include "runtime/command_line.h"
#include "runtime/errors.h"
#include "runtime/settings.h"

namespace {

constexpr uint32_t kCommandLineBufferSize = 256;

}  // namespace

void ApplyGameSettings() {
    gSettingScreenWidth = 320;
    gSettingScreenHeight = 240;
    gSettingFrameRate = 60;
    gSettingInputFlag = 1;
    gSettingFullscreen = 1;
    gSettingScreenOption = 0;
    gSettingDebug = 0;
    const std::optional<uint32_t> chainLevel = platform::NumberSetting("PRESS_CHAIN_LEVEL", 1, 12);
    gChainFirstLevel = chainLevel ? static_cast<double>(*chainLevel - 1) : 0.0;
}

void StartProgram() {
    ApplyGameSettings();
    try {
        StartEngine(0, 0, gCommandLine.GetWriteBuffer(kCommandLineBufferSize), 0, "Pressorama");
        ClearErrorRecord();
        RunMenu();
    } catch (const std::bad_alloc&) {
        // Whatever allocates (start-up, a display list, a game) ends here
        // when memory runs out, through the normal program end.
        RaiseOutOfMemory();
    }
    EndProgram();  // should the menu ever return
}
