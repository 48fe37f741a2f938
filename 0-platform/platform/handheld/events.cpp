// The handheld has no window: nothing outside the program asks it to end.
#include "platform/events.h"

namespace platform {

bool PumpEvents() { return true; }

}  // namespace platform
