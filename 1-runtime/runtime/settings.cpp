#include "runtime/settings.h"

int32_t gSettingScreenWidth = 0;
int32_t gSettingScreenHeight = 0;
int32_t gSettingFrameRate = 0;
int32_t gSettingFullscreen = 0;
int32_t gSettingDebug = 0;
int32_t gSettingInputFlag = 0;
int32_t gSettingScreenOption = 0;
