// Where archive members are extracted unless a setting says otherwise: a
// choice of the backend. The handheld has its memory card; a PC has no
// card, and a fixed folder would be shared by every process and user.
#pragma once

#include <string>

namespace platform {

// The folder, ending in '/'; "" when it cannot be had. The PC backend makes
// a private folder for the process under $TMPDIR (else /tmp) on the first
// call and removes it at exit when it is empty.
std::string DefaultExtractDirectory();

}  // namespace platform
