// The files layer's state: its reset, and the resets beside each file's
// globals that it calls. The process's own extraction directory is made once
// and removed at exit.
#pragma once

// No archives (whoever opened one frees it), the extraction directory from
// the environment again, the INI document and line data empty and unsaved,
// every channel closed, the external libraries closed.
void ResetFilesState();

void ResetArchiveState();   // archive.cpp
void ResetFileUnitState();  // file_unit.cpp
