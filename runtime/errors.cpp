/*
 * Keeps one global record of the source position and the last runtime error; recording an error
 * copies the current line, and clearing leaves the module.
 */
#include "runtime/errors.h"

#include "runtime/program_end.h"

ErrorRecord gErrorRecord = {0.0, 0.0, 0.0, 0.0};

void RecordRuntimeError(double number) {
    gErrorRecord.errorNumber = number;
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
    EndProgram();
}
