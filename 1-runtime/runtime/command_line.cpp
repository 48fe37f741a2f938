/*
 * Joins the process arguments into one global text, each followed by a blank.
 */
#include "runtime/command_line.h"

#include "runtime/module_state.h"

DynString gCommandLine;

void ResetCommandLineState() { DestroyCommandLine(); }

void CollectCommandLine(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) {
        gCommandLine.AppendCString(argv[i]);
        gCommandLine.AppendCString(" ");
    }
}

DynString CmdGetCommandLine() { return gCommandLine; }

void DestroyCommandLine() {
    gCommandLine.Destroy();
    // Destroy leaves data null; this puts back the shared empty buffer that a fresh string has.
    gCommandLine.ConstructEmpty();
}
