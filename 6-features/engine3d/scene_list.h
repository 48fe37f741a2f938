// Scene lists: INI files tagged ";ZZW" in their first four bytes that gather
// model files into one object slot (section "objects": "count", then "1",
// "2", .. naming the models and "1ta", "1tb", .. their texture numbers counted
// from 1) and name the scene's texture images (section "textures": "count",
// then "1", "2", ..). Names are relative to the list's own directory; an
// absolute name, one with a ".." component or one that does not fit a name
// buffer is refused like a missing file. Counts above kSceneListLimit are
// taken as kSceneListLimit.
#pragma once

#include <cstdint>

#include "runtime/dyn_string.h"

struct IniFile;

constexpr int32_t kSceneListLimit = 4096;

// The value of the first entry named key (any letter case) of the first
// section named section, or "NO_DATA".
DynString GetSceneListValue(IniFile& document, const char* section, const char* key);
