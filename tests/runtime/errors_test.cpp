/*
 * Tests the global error record and how errors are raised. SetSourcePosition and
 * RecordRuntimeError fill gErrorRecord, and ClearErrorRecord zeroes all of it except the current
 * module. RaiseRuntimeError records the number, runs the hook installed with SetProgramEndHook if
 * there is one, and exits with status 1. With ProcessFake in place, that exit arrives here as a
 * ProgramExited exception and is logged.
 */
#include "runtime/errors.h"
#include "support/engine_state.h"

#include <gtest/gtest.h>

#include "support/process_fake.h"

namespace {

using ErrorRecord = EngineTest;

TEST_F(ErrorRecord, FieldsOfARecordedError) {
    SetSourcePosition(3, 120);
    RecordRuntimeError(20);
    EXPECT_EQ(gErrorRecord.lineAtError, 120.0);
    EXPECT_EQ(gErrorRecord.errorNumber, 20.0);
    EXPECT_EQ(gErrorRecord.currentModule, 3.0);
    ClearErrorRecord();
    EXPECT_EQ(gErrorRecord.lineAtError, 0.0);
    EXPECT_EQ(gErrorRecord.errorNumber, 0.0);
    EXPECT_EQ(gErrorRecord.currentLine, 0.0);
    EXPECT_EQ(gErrorRecord.currentModule, 3.0);  // kept
}

// Until program end is installed, a runtime error ends the process at once
// through the platform; afterwards the installed end runs first.
TEST_F(ErrorRecord, RaisedErrorEndsThroughTheInstalledEnd) {
    // Static, so the capture-less lambda below can convert to a ProgramEndHook.
    static int ends = 0;
    ProcessFake process;
    // First with no hook, then with one that counts its calls; each run must exit exactly once.
    for (const ProgramEndHook hook : {ProgramEndHook{nullptr}, ProgramEndHook{[] { ++ends; }}}) {
        SetProgramEndHook(hook);
        ends = 0;
        process.log.clear();
        try {
            RaiseRuntimeError(kErrorBadIndex);
            ADD_FAILURE() << "returned";
        } catch (const ProgramExited& exited) {
            EXPECT_EQ(exited.status, 1);
        }
        EXPECT_EQ(ends, hook != nullptr ? 1 : 0);
        EXPECT_EQ(process.log, std::vector<std::string>{"exit 1"});
        // kErrorBadIndex is recorded as error number 9.
        EXPECT_EQ(gErrorRecord.errorNumber, 9.0);
    }
    SetProgramEndHook(nullptr);
}

}  // namespace
