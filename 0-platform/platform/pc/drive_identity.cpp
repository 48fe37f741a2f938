/*
 * Always reports no drive identity and opens no block device.
 */
#include "platform/drive_identity.h"

namespace platform {

bool ReadDriveIdentity(std::string&) { return false; }

}  // namespace platform
