// The fixed table of 162 unit directions that packed vertices index for
// their normal (and two spare directions). Model files store indices into
// it, so its order is part of the file format.
#pragma once

#include <cstdint>

constexpr int32_t kNormalTableSize = 162;

extern const float gNormalTable[kNormalTableSize][3];
