// The runtime's state: its reset, and the resets beside each file's globals
// that it calls. The end-of-program flushes are registered once at start and
// kept.
#pragma once

// Every runtime global as a fresh process has it: no error recorded and no
// program end installed, settings 0, the random generator unseeded, no data
// block, an empty command line.
void ResetRuntimeState();

void ResetCommandLineState();     // command_line.cpp
void ResetDataStatementsState();  // data_statements.cpp
void ResetErrorsState();          // errors.cpp
void ResetExternalLibrariesState();  // external_libraries.cpp
void ResetIsaacState();           // isaac.cpp
void ResetSettingsState();        // settings.cpp
