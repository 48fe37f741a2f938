// The legacy drive-identity request, the last source of the device identity
// after the serial memory. Only the handheld has a drive worth asking; the PC
// backend answers "none" without touching any block device.
#pragma once

#include <string>

namespace platform {

// The model text of the drive identity record of "/dev/hda" (the text at byte
// 40 of the record, up to its first NUL). False when the drive does not open
// or does not answer.
bool ReadDriveIdentity(std::string& text);

}  // namespace platform
