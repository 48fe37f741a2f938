// Display-list numbers of the meshes. The soft GL front end never releases a
// list number, so the 3D engine recycles them: a mesh keeps the numbers of
// its frames across rebuilds (re-recording a list replaces its contents),
// and a mesh that is destroyed or loses frames hands its surplus numbers
// back here, where the next mesh that needs lists takes them before new ones
// are generated. Rebuilding or reloading objects thus never grows the front
// end's list table beyond the most lists alive at once.
#pragma once

#include <cstdint>

// A list number for a new frame: a recycled one when there is one, else a
// fresh one from the front end. The caller records into it.
int32_t AcquireDisplayList();
// Whether the front end has list `number` (a reset of the front end drops
// every list).
bool IsDisplayList(int32_t number);
// Gives a number back for reuse. Its old contents stay until it is recorded
// again; nothing plays a number that no mesh holds.
void ReleaseDisplayList(int32_t number);
// Numbers waiting for reuse.
int32_t RecycledDisplayListCount();
