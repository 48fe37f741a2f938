/*
 * Tests the numbered file channels that the Cmd functions open, write, read and close. Each test
 * runs in its own scratch directory through TempDirTest, and gFileChannels is inspected directly
 * to check position, size and file handles. The tests cover the fixed byte images of each value
 * type, the line reader, and the runtime error codes. The error codes are 7 for a channel number
 * outside 0..7 (or NaN) and 3 for a closed channel or a short transfer.
 */
#include "files/file_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "file_test_support.h"

namespace {

// Each int is narrowed to char, so values 0..255 land as exactly that byte, including 0 inside the
// string.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// The IEEE bits of 1.0 are 0x3FF0000000000000. The high word 0x3FF00000 is written first,
// little-endian as 00 00 F0 3F, then the low word as four zeros. GetDouble must give back the
// exact value.
TEST(ChannelCode, DoubleIsTwoLittleEndianWordsHighWordFirst) {
    struct Case {
        double value;
        std::string image;
    };
    const Case cases[] = {
        {1.0, Bytes({0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00})},
        {-2.5, Bytes({0x00, 0x00, 0x04, 0xC0, 0x00, 0x00, 0x00, 0x00})},
        {1.0 / 3.0, Bytes({0x55, 0x55, 0xD5, 0x3F, 0x55, 0x55, 0x55, 0x55})},
        {0.1, Bytes({0x99, 0x99, 0xB9, 0x3F, 0x9A, 0x99, 0x99, 0x99})},
    };
    for (const Case& c : cases) {
        uint8_t out[8];
        channelcode::PutDouble(c.value, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), c.image) << c.value;
        EXPECT_EQ(channelcode::GetDouble(out), c.value);
    }
}

class FileChannelTest : public TempDirTest {
protected:
    // Wraps a literal in the DynString that the Cmd functions take.
    static DynString S(const char* text) { return DynString(text); }
};

// Channel 2 is opened with mode 0 for writing and channel 5 with mode 1 for reading. The same file
// is used for both.
TEST_F(FileChannelTest, BinaryValuesHaveFixedImagesAndReadBack) {
    ASSERT_EQ(CmdOpenChannel(2, S("values.bin"), 0), 1.0);
    CmdWriteChannelByte(2, 300);
    CmdWriteChannelByte(2, -5);
    CmdWriteChannelWord(2, 0x1234);
    CmdWriteChannelLong(2, 70000);
    CmdWriteChannelLong(2, -5);
    CmdWriteChannelLong(2, 5e9);
    CmdWriteChannelDouble(2, 1.0);
    CmdWriteChannelString(2, S("xy"));
    CmdWriteChannelString(2, DynString());
    CmdWriteChannelLine(2, S("ok"));
    CmdCloseChannel(2);

    // From the image, byte 300 wraps to 44 while byte -5 becomes 0. Long 70000 is 0x00011170, long
    // -5 becomes 0 and 5e9 saturates to FF FF FF FF. The strings are written without a terminator,
    // the empty one adds nothing and the line adds CR LF, 30 bytes in all.
    EXPECT_EQ(ReadFile("values.bin"),
              Bytes({44, 0, 0x34, 0x12, 0x70, 0x11, 0x01, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                     0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00}) +
                  "xyok\r\n");

    ASSERT_EQ(CmdOpenChannel(5, S("values.bin"), 1), 1.0);
    EXPECT_EQ(CmdReadChannelByte(5), 44.0);
    EXPECT_EQ(CmdReadChannelByte(5), 0.0);
    EXPECT_EQ(CmdReadChannelWord(5), 4660.0);
    EXPECT_EQ(CmdReadChannelLong(5), 70000.0);
    EXPECT_EQ(CmdReadChannelLong(5), 0.0);
    // Longs read back unsigned, so the saturated image gives 4294967295 rather than -1.
    EXPECT_EQ(CmdReadChannelLong(5), 4294967295.0);
    EXPECT_EQ(CmdReadChannelDouble(5), 1.0);
    EXPECT_EQ(CmdChannelAtEnd(5), 0.0);
    EXPECT_STREQ(CmdReadChannelBytes(5, 2).CStr(), "xy");
    EXPECT_STREQ(CmdReadChannelLine(5).CStr(), "ok");
    // 24 binary bytes plus "xy" plus "ok\r\n" leave the position at 30, the file size, so only now
    // does the channel report its end.
    EXPECT_EQ(gFileChannels[5].position, 30);
    EXPECT_EQ(CmdChannelAtEnd(5), 1.0);
}

TEST_F(FileChannelTest, LinesAreReadInChunksWithLfOrCrLf) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"CR LF then an unterminated line", "ab\r\ncd", {"ab", "cd"}},
        {"LF only", "a\nb\n", {"a", "b"}},
        {"empty lines", "\n\r\n", {"", ""}},
        {"CR ends a chunk, LF starts the next", std::string(63, 'x') + "\r\ntail",
         {std::string(63, 'x'), "tail"}},
        {"LF starts the second chunk", std::string(64, 'y') + "\nz", {std::string(64, 'y'), "z"}},
        {"bytes read past the LF are given back", "one\r\n" + std::string(200, 'w') + "\nlast",
         {"one", std::string(200, 'w'), "last"}},
        {"a long line is split at 1024 bytes", std::string(1500, 'q'),
         {std::string(1024, 'q'), std::string(476, 'q')}},
        {"a NUL cuts the line", Bytes({'a', 0, 'b', '\n', 'c'}), {"a", "c"}},
        {"a lone CR stays", "a\rb", {"a\rb"}},
    };
    for (const Case& c : cases) {
        WriteFile("lines.txt", c.content);
        ASSERT_EQ(CmdOpenChannel(0, S("lines.txt"), 1), 1.0) << c.what;
        std::vector<std::string> got;
        while (CmdChannelAtEnd(0) == 0.0 && got.size() < 10) got.emplace_back(CmdReadChannelLine(0).CStr());
        EXPECT_EQ(got, c.lines) << c.what;
        EXPECT_EQ(gFileChannels[0].position, static_cast<int32_t>(c.content.size())) << c.what;
        // Reading past the last line is error 3, the same error as reading from a closed channel.
        EXPECT_EQ(RuntimeErrorOf([] { CmdReadChannelLine(0); }), 3.0) << c.what;
    }
}

// The line reader as it once was: 64-byte chunks, the bytes past the LF
// sought back. The reader now takes a byte at a time and must give the same
// lines and leave the file at the same place.
bool ReadLineByChunks(std::FILE* file, std::string& line) {
    // 1024 bytes of line plus one byte that always stays zero, so the buffer ends as a C string.
    char buf[1025] = {};
    int32_t total = 0;
    while (total < 1024) {
        const auto got = static_cast<int32_t>(std::fread(buf + total, 1, 64, file));
        if (got == 0) {
            if (total == 0) return false;
            break;
        }
        // Only the chunk just read is searched, because earlier chunks held no LF.
        if (const void* lf = std::memchr(buf + total, '\n', static_cast<size_t>(got))) {
            const auto end = static_cast<int32_t>(static_cast<const char*>(lf) - buf);
            // The bytes read past the LF are handed back. With total 0, 64 bytes read and the LF
            // at index 3, the file seeks back 60 bytes to just after the LF.
            if (total + got > end + 1) fseeko(file, -static_cast<off_t>(total + got - (end + 1)), SEEK_CUR);
            std::memset(buf + end, 0, static_cast<size_t>(total + got - end));
            // A CR that ended the previous chunk sits at end - 1 in the same buffer, so CR LF
            // split across chunks is still removed.
            if (end > 0 && buf[end - 1] == '\r') buf[end - 1] = '\0';
            break;
        }
        total += got;
        // A short read means the end of the file, so no further chunk is tried.
        if (got < 64) break;
    }
    // The assignment stops at the first NUL, which is how a NUL cuts the line.
    line = buf;
    return true;
}

TEST_F(FileChannelTest, LinesMatchTheChunkedReaderOnRandomFiles) {
    // The fixed seed makes every failing round reproducible.
    std::mt19937 random(41);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0', ' '};
    for (int32_t round = 0; round < 300; ++round) {
        // Lines of every length around the chunk and line limits: the rarer
        // the special bytes, the longer the lines.
        std::string content;
        const auto size = std::uniform_int_distribution<size_t>(0, 4000)(random);
        // Each byte is special with chance 6/spread. A spread of 6 gives only special bytes, while
        // 3000 gives lines of hundreds of 'x' that cross the 64 and 1024 limits.
        const auto spread = std::uniform_int_distribution<uint32_t>(6, 3000)(random);
        while (content.size() < size) {
            const uint32_t pick = random() % spread;
            content.push_back(pick < 6 ? alphabet[pick] : 'x');
        }
        WriteFile("lines.txt", content);
        std::FILE* reference = std::fopen("lines.txt", "rb");
        ASSERT_NE(reference, nullptr);
        FileChannel channel{};
        ASSERT_TRUE(channel.OpenRead("lines.txt"));
        for (;;) {
            std::string expected;
            DynString got;
            const bool more = ReadLineByChunks(reference, expected);
            // The end-of-file answer must agree as well as the text.
            ASSERT_EQ(channel.ReadLine(got), more) << round;
            if (!more) break;
            ASSERT_EQ(std::string(got.CStr()), expected) << round;
            // Both the channel's own count and the real file offset must match the reference, so a
            // later binary read starts at the same byte.
            ASSERT_EQ(channel.position, static_cast<int32_t>(ftello(reference))) << round;
            ASSERT_EQ(ftello(channel.file), ftello(reference)) << round;
        }
        channel.Close();
        std::fclose(reference);
    }
}

TEST_F(FileChannelTest, LineNumbersAndNumberLines) {
    ASSERT_EQ(CmdOpenChannel(1, S("n.txt"), 0), 1.0);
    CmdWriteChannelNumberLine(1, 0.5);
    CmdWriteChannelNumberLine(1, -12);
    CmdWriteChannelLine(1, S("word"));
    CmdCloseChannel(1);
    // 0.5 is written without its leading zero.
    EXPECT_EQ(ReadFile("n.txt"), ".5\r\n-12\r\nword\r\n");
    ASSERT_EQ(CmdOpenChannel(1, S("n.txt"), 1), 1.0);
    EXPECT_EQ(CmdReadChannelLineNumber(1), 0.5);
    EXPECT_EQ(CmdReadChannelLineNumber(1), -12.0);
    // A line that is not a number reads as 0.
    EXPECT_EQ(CmdReadChannelLineNumber(1), 0.0);
}

TEST_F(FileChannelTest, ReadBytesCountsEveryByteButStopsTheTextAtNul) {
    WriteFile("b.bin", Bytes({'a', 0, 'b'}));
    ASSERT_EQ(CmdOpenChannel(3, S("b.bin"), 1), 1.0);
    // Three bytes are consumed and counted, but the text returned stops at the NUL after 'a'.
    EXPECT_STREQ(CmdReadChannelBytes(3, 3).CStr(), "a");
    EXPECT_EQ(gFileChannels[3].position, 3);
    EXPECT_EQ(CmdChannelAtEnd(3), 1.0);
    // A count of 0 or less touches nothing, not even the channel number.
    EXPECT_EQ(RuntimeErrorOf([] { EXPECT_STREQ(CmdReadChannelBytes(99, 0).CStr(), ""); }), std::nullopt);
}

TEST_F(FileChannelTest, OpeningForWritingReplacesTheFileInWhateverCaseItHas) {
    WriteFile("DATA.TXT", "old contents");
    // The write goes to the existing DATA.TXT, found in another letter case, instead of making
    // data.txt.
    ASSERT_EQ(CmdOpenChannel(4, S("data.txt"), 0), 1.0);
    CmdWriteChannelString(4, S("new"));
    CmdCloseChannel(4);
    EXPECT_EQ(ReadFile("DATA.TXT"), "new");
    EXPECT_FALSE(Exists("data.txt"));

    // A failed read open returns 0 and leaves the slot closed, and such a channel reports its end.
    EXPECT_EQ(CmdOpenChannel(4, S("missing.txt"), 1), 0.0);
    EXPECT_EQ(gFileChannels[4].file, nullptr);
    EXPECT_EQ(CmdChannelAtEnd(4), 1.0);
}

TEST_F(FileChannelTest, BadChannelsAndFailedTransfersEndTheProgram) {
    WriteFile("short.bin", "ab");
    struct Case {
        const char* what;
        void (*run)();
        double error;
    };
    const Case cases[] = {
        {"channel 8", [] { CmdOpenChannel(8, DynString("x"), 1); }, 7},
        {"channel -1", [] { CmdCloseChannel(-1); }, 7},
        {"channel NaN", [] { CmdWriteChannelByte(std::nan(""), 1); }, 7},
        {"write to a closed channel", [] { CmdWriteChannelLong(6, 1); }, 3},
        {"read from a closed channel", [] { CmdReadChannelByte(6); }, 3},
        {"line from a closed channel", [] { CmdReadChannelLine(6); }, 3},
        {"long from two bytes", [] {
             // Opening inside each case lets a two-byte file fail the four-byte long read with
             // error 3.
             CmdOpenChannel(6, DynString("short.bin"), 1);
             CmdReadChannelLong(6);
         }, 3},
        {"more bytes than the file has", [] {
             CmdOpenChannel(6, DynString("short.bin"), 1);
             CmdReadChannelBytes(6, 1e9);
         }, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(RuntimeErrorOf(c.run), c.error) << c.what;
    // Asking for the end of an out-of-range channel answers 1 instead of raising error 7.
    EXPECT_EQ(CmdChannelAtEnd(-3), 1.0);
    EXPECT_EQ(CmdChannelAtEnd(12), 1.0);
}

// Reading opens take the file's size with 64-bit offsets: a 3 GiB file opens
// with its size (on 32-bit systems too), and one that has no size (a pipe)
// does not open, so reading from it is the error of a closed channel.
TEST_F(FileChannelTest, ReadOpensNeedAFileWithASize) {
    WriteFile("huge", "");
    std::filesystem::resize_file("huge", 3ull << 30);  // sparse
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    // Opening the FIFO for both reading and writing succeeds without waiting for another process.
    const int writer = open("pipe", O_RDWR);  // so that opening the pipe does not wait
    EXPECT_EQ(CmdOpenChannel(5, S("huge"), 1), 1.0);
    // 3 << 30 is 3221225472, which is above the signed 32-bit range. The size must still come
    // through in full.
    EXPECT_EQ(static_cast<uint32_t>(gFileChannels[5].size), 3221225472u);
    EXPECT_EQ(CmdChannelAtEnd(5), 0.0);
    ASSERT_EQ(CmdOpenChannel(6, S("pipe"), 1), 0.0);  // a read from the open pipe would wait
    EXPECT_EQ(CmdChannelAtEnd(6), 1.0);
    EXPECT_EQ(RuntimeErrorOf([] { CmdReadChannelByte(6); }), 3);
    close(writer);
}

TEST_F(FileChannelTest, ClosingAtExitWritesBufferedOutputAndCanRunTwice) {
    ASSERT_EQ(CmdOpenChannel(7, S("out.txt"), 0), 1.0);
    ASSERT_EQ(CmdOpenChannel(0, S("out0.txt"), 0), 1.0);
    CmdWriteChannelLine(7, S("kept"));
    CmdWriteChannelLine(0, S("kept too"));
    // Channels 7 and 0, the two ends of the range, are both flushed. The second call must find
    // every slot closed and do nothing.
    CloseChannelsAtExit();
    CloseChannelsAtExit();
    EXPECT_EQ(ReadFile("out.txt"), "kept\r\n");
    EXPECT_EQ(ReadFile("out0.txt"), "kept too\r\n");
    for (const FileChannel& ch : gFileChannels) EXPECT_EQ(ch.file, nullptr);
}

}  // namespace
