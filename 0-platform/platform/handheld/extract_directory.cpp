#include "platform/extract_directory.h"

namespace platform {

// The memory card.
std::string DefaultExtractDirectory() { return "/mnt/sd/"; }

}  // namespace platform
