/*
 * Tests the reading of constant data lists. CmdRestoreData makes a DataBlock current and starts it
 * over, then CmdReadData (as a number) and CmdReadDataString (as text) take its next item. Reading
 * past the end, or with no current block, is error 20. Also tests CollectCommandLine, which joins
 * the program's arguments into one text that DestroyCommandLine releases.
 */
#include "runtime/data_statements.h"

#include <gtest/gtest.h>

#include "runtime/command_line.h"
#include "support/engine_state.h"
#include "support/process_fake.h"

namespace {

// A null text marks a number item; a text item read as a number gives its numeric value, so "2.5"
// reads 2.5 and "x" reads 0.
const DataItem kItems[] = {{1.0, nullptr}, {0.0, "2.5"}, {0.0, "x"}, {0.25, nullptr}, {3.0, nullptr}};

using DataStatements = EngineTest;

TEST_F(DataStatements, ReadsNumbersAndTextsThenRunsOut) {
    // The count of 3 limits reading to the first three items; the third field is the read
    // position.
    DataBlock numbers{kItems, 3, 0};
    CmdRestoreData(&numbers);
    double value = -1;
    const double expected[] = {1.0, 2.5, 0.0};
    for (double e : expected) {
        CmdReadData(&value);
        EXPECT_EQ(value, e);
    }
    EXPECT_EQ(RuntimeErrorOf([&] { CmdReadData(&value); }), 20.0);
    EXPECT_EQ(RuntimeErrorOf([] {
                  DynString text;
                  CmdReadDataString(text);
              }),
              20.0);

    // Texts: a text item as it is, a number item as number text.
    DataBlock all{kItems, 5, 0};
    CmdRestoreData(&all);
    // Number items come back as number text without a leading zero, so 0.25 reads ".25".
    const char* texts[] = {"1", "2.5", "x", ".25", "3"};
    DynString text;
    for (const char* t : texts) {
        CmdReadDataString(text);
        EXPECT_STREQ(text.CStr(), t);
    }
}

// The read position lives in each DataBlock, so switching blocks loses nothing, and restoring a
// block sets only that block back to its start.
TEST_F(DataStatements, EachBlockKeepsItsPosition) {
    DataBlock first{kItems, 5, 0};
    DataBlock second{kItems + 3, 2, 0};
    double value = 0;
    CmdRestoreData(&first);
    CmdReadData(&value);
    CmdRestoreData(&second);
    CmdReadData(&value);
    EXPECT_EQ(value, 0.25);
    EXPECT_EQ(first.readIndex, 1);
    CmdRestoreData(&second);  // starts over
    CmdReadData(&value);
    EXPECT_EQ(value, 0.25);

    gCurrentDataBlock = nullptr;  // no list restored yet
    EXPECT_EQ(RuntimeErrorOf([&] { CmdReadData(&value); }), 20.0);
}

using CommandLine = EngineTest;

// Each argument, the last included, is followed by one blank.
TEST_F(CommandLine, ArgumentsJoinedWithTrailingBlanks) {
    const char* argv[] = {"/mnt/sd/p.gpe", "-v"};
    CollectCommandLine(2, argv);
    EXPECT_STREQ(CmdGetCommandLine().CStr(), "/mnt/sd/p.gpe -v ");
    DestroyCommandLine();
    DestroyCommandLine();  // again, as the exit-time handler may
    EXPECT_STREQ(CmdGetCommandLine().CStr(), "");
}

}  // namespace
