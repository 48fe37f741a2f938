/*
 * Clears the global session pointer and last sender, in that order.
 */
#include "net/module_state.h"

void ResetNetState() {
    ResetNetSessionState();
    ResetNetCommandsState();
}
