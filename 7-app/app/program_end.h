// Program end: the single place where the program ends, the engine's
// shutdown, the end statement, and the two commands that hand control to
// other programs.
//
// EndProgram, in order: ShutdownEngine; the registered end-of-program
// flushes; with gSettingDebug set, the "-End On Line" report of gErrorRecord;
// chdir to the executable's directory; sync; the launcher ("gp2xmenu" in the
// working directory, then in /usr/gp2x); when no launcher starts, "exit" and
// exit status 0 after a normal end (error number 0), 1 after a runtime error
// or a failed start.
//
// Process operations go through platform/process.h, so a test observes an
// end by installing ProcessOps whose Exec fails and whose Exit throws; the
// error number is then in gErrorRecord.
#pragma once

#include <cstdint>

#include "runtime/dyn_string.h"

// Ends the program. Never returns normally.
[[noreturn]] void EndProgram();

// The first step of start-up: EndProgram becomes the end of every runtime
// error (runtime/errors.h), EndProgramAtExit is registered with atexit, and
// a std::bad_alloc that reaches std::terminate (through a noexcept frame)
// ends the program through RaiseOutOfMemory instead of aborting.
void InstallProgramEnd();

// Ends the program after a start-up that could not be completed: as
// EndProgram, but the exit status is 1, as after a runtime error.
[[noreturn]] void EndProgramAfterFailedStart();

// The at-exit form of EndProgram, registered by start-up with atexit: the
// same steps, but it returns instead of calling exit again (the exit already
// under way completes with status 0).
void EndProgramAtExit();

// Releases the engine objects in a fixed order (see ShutdownStage). Prints
// "shutdown" first; safe to call more than once.
void ShutdownEngine();

// The steps of ShutdownEngine, in the order they run. Each subsystem installs
// the release function of its global object when it creates it; a release
// function deletes the object and sets its pointer back to null, so that a
// second shutdown finds nothing to release.
enum class ShutdownStage : uint8_t {
    kMusic,        // music volume unknown, current music freed
    kScreen,       // the screen object
    kInputDevice,  // closed, then deleted
    kSoundSlots,   // slots freed last to first, then the array
    kSoundSystem,  // audio output closed, then deleted
    kNetSession,   // leave packets, stop the session thread, sockets, lists
    kArchives,     // music archive, then data archive: reset and deleted
    kCount,
};
// Installs (or, with null, removes) the release function of one stage.
void SetShutdownStep(ShutdownStage stage, void (*release)());

// The end-of-program flushes (INI documents, line data, channel output)
// are registered in runtime/program_end_flushes.h; EndProgram and
// CmdExecProgram run them after ShutdownEngine.

// The end statement: records error 0 and ends the program.
[[noreturn]] double CmdEnd();

// Replaces the process by the program at path, given its path as argument 0.
// When that fails, prints "failed to call: <path>" and ends normally.
[[noreturn]] void CmdExecProgram(const DynString& path);

// Runs a command line through the shell: in the background (" &" appended)
// when wait is 0.0, else waiting for it. status receives system()'s raw wait
// status. The screen object (when there is one) leaves fullscreen around the
// command and enters it again afterwards if it was in it. Always returns 1.0.
double CmdShellCommand(const DynString& command, double wait, double ignored, double* status);
