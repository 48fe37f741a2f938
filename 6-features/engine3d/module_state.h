// The 3D engine's state: its reset, and the resets beside each file's globals
// that it calls.
#pragma once

// No 3D context (whoever made it frees it), no texture selected, no slot
// being built, no cull sign.
void ResetEngine3dState();

void ResetContext3dState();       // context3d.cpp
void ResetObjectBuildingState();  // object_building.cpp
