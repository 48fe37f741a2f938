// Soft GL's state: its reset (beside gSoftGl in soft_gl_state.cpp), and the
// reset beside the immediate list that it calls.
#pragma once

// No render target or texture, every display list freed, the switches as
// GlReset leaves them, culling of front faces, an empty identity stack.
void ResetSoftGlState();

void ResetImmediateListState();  // display_list.cpp
