/*
 * Resets the 3D engine's state: the context state first, then the object-building state.
 */
#include "engine3d/module_state.h"

void ResetEngine3dState() {
    ResetContext3dState();
    ResetObjectBuildingState();
}
