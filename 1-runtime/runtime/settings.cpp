/*
 * Defines the seven engine settings at zero; ResetSettingsState puts all of them back to zero for
 * a fresh run.
 */
#include "runtime/settings.h"

#include "runtime/module_state.h"

int32_t gSettingScreenWidth = 0;
int32_t gSettingScreenHeight = 0;
int32_t gSettingFrameRate = 0;
int32_t gSettingFullscreen = 0;
int32_t gSettingDebug = 0;
int32_t gSettingInputFlag = 0;
int32_t gSettingScreenOption = 0;

void ResetSettingsState() {
    gSettingScreenWidth = gSettingScreenHeight = gSettingFrameRate = 0;
    gSettingFullscreen = gSettingDebug = gSettingInputFlag = gSettingScreenOption = 0;
}
