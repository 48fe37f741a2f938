// The error record and the runtime-error path.
//
// The compiled program has no exceptions of its own: a runtime error records
// its number here and ends the program at once through the program end that
// the application layer installs at start-up (EndProgram). Other subsystems
// raise one with a single call:
//
//     RaiseRuntimeError(kErrorBadIndex);
//
// The line-data file is the one exception to "record and end": it records its
// error with RecordRuntimeError and goes on.
#pragma once

#include <cstdint>

// Four doubles in this order; the compiled program may read them directly.
struct ErrorRecord {
    double lineAtError;    // copy of currentLine taken when an error is recorded
    double errorNumber;    // last recorded error number; 0 for a normal end
    double currentModule;  // module of the code now running, as the program reports it
    double currentLine;    // source line of the code now running, as the program reports it
};

extern ErrorRecord gErrorRecord;

// The error numbers the runtime records.
enum RuntimeErrorNumber : int32_t {
    kErrorNormalEnd = 0,
    kErrorFileIo = 3,       // file input or output failed
    kErrorOutOfRange = 7,   // no memory for an array, or a number out of range
    kErrorBadIndex = 9,     // array index out of range, or an array without storage
    kErrorNoData = 20,      // no DATA item left to read
};

// errorNumber := number; lineAtError := currentLine. Does not end the program.
void RecordRuntimeError(double number);

// currentModule := module; currentLine := line. For compiled code that
// tracks source positions.
void SetSourcePosition(double module, double line);

// What the program's start routine does after start-up: error number, line at
// error and current line := 0; the current module keeps its value.
void ClearErrorRecord();

// RecordRuntimeError(number) then the installed program end: the one call a
// subsystem makes to end the program with a runtime error. Never returns
// normally.
[[noreturn]] void RaiseRuntimeError(double number);

// Memory ran out where nothing could refuse the work instead: prints the line
// "Out of memory: the program ends." and raises kErrorOutOfRange (exit
// status 1). Never returns normally.
[[noreturn]] void RaiseOutOfMemory();

// What ends the program after a runtime error; it must not return. Null (as
// before start-up) ends the process through the platform at once, with
// status 1 after an error and 0 after a normal end.
using ProgramEndHook = void (*)();
void SetProgramEndHook(ProgramEndHook end);
