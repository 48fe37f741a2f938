#include <string>

#include "file_test_support.h"
#include "files/file_channel.h"
#include "files/ini_file.h"
#include "files/line_data.h"

namespace {

using ProgramEndFlushTest = TempDirTest;

// Program end replaces the process with the launcher, so nothing waits for
// the exit handlers: pending file data must be out before that.
TEST_F(ProgramEndFlushTest, ARuntimeErrorSavesIniLineDataAndChannelOutput) {
    CmdIniOpen(DynString("end.ini"));
    CmdIniSet(DynString("S"), DynString("k"), DynString("v"));
    CmdPutDataLine(DynString("end.txt"), 1, DynString("line"));
    ASSERT_EQ(CmdOpenChannel(3, DynString("end.out"), 0), 1.0);
    CmdWriteChannelLine(3, DynString("buffered"));

    EXPECT_EQ(RuntimeErrorOf([] { CmdReadChannelByte(3); }), 3.0);  // a write channel

    EXPECT_EQ(ReadFile("end.ini"), "[S]\r\nk=v\r\n");
    EXPECT_EQ(ReadFile("end.txt"), "\r\nline\r\n");
    EXPECT_EQ(ReadFile("end.out"), "buffered\r\n");
    EXPECT_EQ(gFileChannels[3].file, nullptr);
    EXPECT_EQ(gIniFile.dirty, 0);
    EXPECT_EQ(gLineDataFile.dirty, 0);
}

}  // namespace
