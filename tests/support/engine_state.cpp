#include "support/engine_state.h"

#include "app/module_state.h"
#include "app/program_end.h"
#include "device/module_state.h"
#include "engine3d/module_state.h"
#include "files/module_state.h"
#include "game/module_state.h"
#include "gfx2d/module_state.h"
#include "net/module_state.h"
#include "platform/pc/module_state.h"
#include "runtime/errors.h"
#include "runtime/module_state.h"
#include "softgl/module_state.h"

// Only the modules' own resets: each lists its globals beside their
// definitions, so a new global is reset where it is defined
// (tools/check_module_state.py holds every module to that).
void ResetEngineState() {
    platform::pc::ResetPlatformState();
    ResetRuntimeState();
    ResetFilesState();
    ResetDeviceState();
    ResetSoftGlState();
    ResetGfx2dState();
    ResetEngine3dState();
    ResetNetState();
    ResetAppState();
    ResetGameState();
    // Program end as start-up installs it, without the at-exit run.
    SetProgramEndHook(EndProgram);
}
