/*
 * Holds the global error record and the path that ends the program: a raised error is recorded,
 * the installed end hook runs, then the platform exit gives status 1 for a nonzero number, else 0.
 */
#include "runtime/errors.h"

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"

ErrorRecord gErrorRecord = {0.0, 0.0, 0.0, 0.0};

namespace {

ProgramEndHook gProgramEnd = nullptr;

}  // namespace

void RecordRuntimeError(double number) {
    gErrorRecord.errorNumber = number;
    // Copies the line the last SetSourcePosition reported, so later position updates leave it
    // unchanged.
    gErrorRecord.lineAtError = gErrorRecord.currentLine;
}

void SetSourcePosition(double module, double line) {
    gErrorRecord.currentModule = module;
    gErrorRecord.currentLine = line;
}

void ClearErrorRecord() {
    gErrorRecord.errorNumber = 0.0;
    gErrorRecord.lineAtError = 0.0;
    gErrorRecord.currentLine = 0.0;
}

void RaiseRuntimeError(double number) {
    RecordRuntimeError(number);
    if (gProgramEnd != nullptr) gProgramEnd();
    platform::Process().Exit(gErrorRecord.errorNumber != 0.0 ? 1 : 0);
    std::abort();  // only a broken Exit override comes back
}

void RaiseOutOfMemory() {
    std::puts("Out of memory: the program ends.");
    std::fflush(stdout);
    RaiseRuntimeError(kErrorOutOfRange);
}

void SetProgramEndHook(ProgramEndHook end) { gProgramEnd = end; }
