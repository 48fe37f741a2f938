#include "files/line_data.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "file_test_support.h"

namespace {

class LineDataTest : public TempDirTest {
protected:
    static std::string Get(const char* name, double n) {
        return CmdGetDataLine(DynString(name), n).CStr();
    }
    static void Put(const char* name, double n, const char* text) {
        CmdPutDataLine(DynString(name), n, DynString(text));
    }
};

TEST_F(LineDataTest, SwitchingFilesWritesTheChangedOneBack) {
    Put("a.txt", 5, "five");
    EXPECT_EQ(gLineDataFile.highest, 5);
    EXPECT_FALSE(Exists("a.txt"));  // held in memory until another name is used

    EXPECT_EQ(Get("b.txt", 0), "NO_FILE");
    EXPECT_EQ(gErrorRecord.errorNumber, 3);
    EXPECT_EQ(ReadFile("a.txt"), "\r\n\r\n\r\n\r\n\r\nfive\r\n");
    EXPECT_EQ(Get("b.txt", 0), "NO_DATA");  // the name is held, with an empty table

    EXPECT_EQ(Get("a.txt", 5), "five");
    EXPECT_EQ(Get("a.txt", 4), "NO_DATA");
    CmdPutDataLineNumber(DynString("a.txt"), 0, 0.25);
    FlushDataLinesAtExit();
    FlushDataLinesAtExit();  // nothing left to write
    EXPECT_EQ(ReadFile("a.txt"), ".25\r\n\r\n\r\n\r\n\r\nfive\r\n");
    EXPECT_EQ(CmdGetDataLineNumber(DynString("a.txt"), 0), 0.25);
    EXPECT_EQ(CmdGetDataLineNumber(DynString("a.txt"), 1), 0.0);
}

// A switch leaves the whole table empty, every byte zero, whatever the
// previous file held: long lines overwritten by short ones, lines put far
// beyond the loaded ones.
TEST_F(LineDataTest, SwitchingEmptiesTheWholeTable) {
    WriteFile("long.txt", std::string(1000, 'a') + "\n" + std::string(1000, 'b') + "\n");
    EXPECT_EQ(Get("long.txt", 1), std::string(1000, 'b'));
    Put("long.txt", 0, "short");
    Put("long.txt", 200, "far");
    for (const char* next : {"other.txt", static_cast<const char*>(nullptr)}) {
        gLineDataFile.Select(next);
        const char* table = &gLineDataFile.lines[0][0];
        EXPECT_EQ(std::count(table, table + sizeof gLineDataFile.lines, '\0'),
                  static_cast<std::ptrdiff_t>(sizeof gLineDataFile.lines));
        EXPECT_EQ(gLineDataFile.highest, 0);
    }
}

TEST_F(LineDataTest, LinesLoadWithLfOrCrLfAndLoseOnlyTrailingControls) {
    WriteFile("s.txt", "tab\t\r\n   \nlast");
    EXPECT_EQ(Get("s.txt", 0), "tab");
    EXPECT_EQ(Get("s.txt", 1), "   ");
    EXPECT_EQ(Get("s.txt", 2), "last");
    EXPECT_EQ(Get("s.txt", 10), "NO_DATA");
    EXPECT_EQ(gLineDataFile.highest, 2);
    EXPECT_EQ(gErrorRecord.errorNumber, 0);
}

TEST_F(LineDataTest, NamesDifferingInCaseAreDifferentFiles) {
    Put("Score.txt", 0, "x");
    Put("SCORE.TXT", 1, "y");  // writes Score.txt back, then loads it again by case
    EXPECT_EQ(ReadFile("Score.txt"), "x\r\n");
    EXPECT_EQ(Get("SCORE.TXT", 0), "x");
    EXPECT_STREQ(gLineDataFile.name, "SCORE.TXT");
    FlushDataLinesAtExit();
    EXPECT_EQ(ReadFile("Score.txt"), "x\r\ny\r\n");
    EXPECT_FALSE(Exists("SCORE.TXT"));
}

TEST_F(LineDataTest, OnlyTheFirst256LinesAreHeld) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::to_string(i) + "\n";
    WriteFile("big.txt", text);
    EXPECT_EQ(Get("big.txt", 255), "255");
    EXPECT_EQ(gLineDataFile.highest, 255);
    Put("big.txt", 0, "zero");
    FlushDataLinesAtExit();
    const std::string saved = ReadFile("big.txt");
    EXPECT_EQ(saved.substr(0, 9), "zero\r\n1\r\n");
    EXPECT_EQ(saved.substr(saved.size() - 10), "254\r\n255\r\n");
}

TEST_F(LineDataTest, BadLineNumbersRecordError7AndGoOn) {
    for (double n : {-1.0, 256.0, 1e12, -1e12}) {
        gErrorRecord.errorNumber = 0;
        EXPECT_EQ(Get("n.txt", n), "NO_DATA") << n;
        EXPECT_EQ(gErrorRecord.errorNumber, 7) << n;
        gErrorRecord.errorNumber = 0;
        Put("n.txt", n, "never");
        EXPECT_EQ(gErrorRecord.errorNumber, 7) << n;
    }
    EXPECT_EQ(gLineDataFile.dirty, 0);
    FlushDataLinesAtExit();
    EXPECT_FALSE(Exists("n.txt"));
}

TEST_F(LineDataTest, LongTextIsCutToOneSlot) {
    const std::string longText(1500, 'k');
    Put("long.txt", 0, longText.c_str());
    EXPECT_EQ(Get("long.txt", 0), std::string(1023, 'k'));
}

// A full slot is written as 1023 characters and CR LF, one byte more than the
// line reader takes at once: read back, its line end must not turn into an
// empty line that moves the lines after it.
TEST_F(LineDataTest, FullSlotsReadBackInPlace) {
    const std::string full(1023, 'f');
    Put("full.txt", 0, full.c_str());
    Put("full.txt", 1, "second");
    Put("full.txt", 2, full.c_str());
    EXPECT_EQ(Get("other.txt", 0), "NO_FILE");  // writes full.txt back
    EXPECT_EQ(Get("full.txt", 0), full);
    EXPECT_EQ(Get("full.txt", 1), "second");
    EXPECT_EQ(Get("full.txt", 2), full);
    EXPECT_EQ(gLineDataFile.highest, 2);
}

// The halves Select loads and writes back with, on open files: what a
// write-back left on disk is what WriteLines gives, and ReadLines reads it
// into the same table.
TEST_F(LineDataTest, OpenFileHalvesAgreeWithSelect) {
    const std::string full(1023, 'f');
    Put("halves.txt", 0, "first");
    Put("halves.txt", 1, full.c_str());
    Put("halves.txt", 3, "\x01" "after an empty line");
    EXPECT_EQ(Get("other.txt", 0), "NO_FILE");  // writes halves.txt back
    EXPECT_EQ(Get("halves.txt", 0), "first");
    const LineDataFile& held = gLineDataFile;

    std::FILE* out = std::fopen("written.txt", "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(held.WriteLines(out));
    std::fclose(out);
    EXPECT_EQ(ReadFile("written.txt"), ReadFile("halves.txt"));

    const auto read = std::make_unique<LineDataFile>();
    std::FILE* in = std::fopen("halves.txt", "rb");
    ASSERT_NE(in, nullptr);
    read->ReadLines(in);
    std::fclose(in);
    ASSERT_EQ(read->highest, held.highest);
    for (int32_t n = 0; n < kLineDataLines; ++n) EXPECT_STREQ(read->lines[n], held.lines[n]) << "line " << n;
}

}  // namespace
