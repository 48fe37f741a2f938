/*
 * Tests the case-insensitive name look-up GetNoCaseName4Input, the fopen_case and
 * CreateFileForWriting wrappers built on it, and the ASCII comparison EqualsIgnoringAsciiCase. The
 * fixture enters a fresh scratch directory and fills it with fixed entries, so relative names
 * resolve against known contents. Resolve pre-fills the out buffer with a marker and captures
 * standard output around one call, because the look-up reports each step there. The tests then
 * compare the returned flag, the out buffer and the exact printed text.
 */
#include "files/name_resolution.h"

#include "files/files_test_util.h"
#include "support/engine_state.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

using namespace filestest;

namespace {

// Marker left in the buffer so a test can tell that a failed look-up never wrote its out argument.
const std::string kUntouched = "untouched";

// A working directory holding data.png, pics/tile.png and an empty
// directory Music.
class NameResolution : public EngineTest {
protected:
    // The base SetUp runs before entering the directory, so every later relative path lands inside
    // the scratch directory.
    void SetUp() override {
        EngineTest::SetUp();
        dir_.Enter();
        WriteFile("data.png", BytesOf("png"));
        mkdir("pics", 0755);
        WriteFile("pics/tile.png", BytesOf("tile"));
        mkdir("Music", 0755);
    }

    // Runs the look-up with a recognisable out buffer; returns what it printed.
    std::string Resolve(const char* name, int32_t& result, std::string& out) {
        // Sized like the look-up's own limit, so the buffer holds any name the look-up accepts.
        char buffer[kNameBufferSize];
        std::strcpy(buffer, kUntouched.c_str());
        // Capture starts before the call and GetCapturedStdout ends it; a message printed outside
        // that window would not be compared.
        CaptureStdout();
        result = GetNoCaseName4Input(name, buffer);
        out = buffer;
        return GetCapturedStdout();
    }

    // Supplies the absolute path that AbsoluteDirectoryKeepsItsSpelling joins names onto with
    // operator/.
    ScratchDir dir_;
};

TEST_F(NameResolution, ResolvesByCaseAndReportsEachStep) {
    // Printed for each name in this table that has a directory part, before that directory is
    // listed; "Data.PNG" has none and does not print it.
    const std::string split = "internal error: relative pathname and non-matching case sensitivity\n";
    struct Case {
        const char* name;
        int32_t result;
        std::string out;
        std::string printed;
    } cases[] = {
        {"data.png", 1, "data.png", ""},
        {"Data.PNG", 1, "data.png", "fopen(\"Data.PNG\", \"rb\") failed.\ncan open(\"data.png\") luckily\n"},
        {"pics/Tile.PNG", 1, "pics/tile.png",
         "fopen(\"pics/Tile.PNG\", \"rb\") failed.\n" + split + "can open(\"pics/tile.png\") luckily\n"},
        // Any kind of entry matches, directories included.
        {"MUSIC", 1, "Music", "fopen(\"MUSIC\", \"rb\") failed.\ncan open(\"Music\") luckily\n"},
        // Directory names must match exactly.
        {"Pics/tile.png", 0, kUntouched,
         "fopen(\"Pics/tile.png\", \"rb\") failed.\n" + split +
             "cannot read directory Pics - watch case sensitivity for directory names!\n"
             "GetNoCaseName4Input - bailing out\n"},
        {"missing.txt", 0, kUntouched, "fopen(\"missing.txt\", \"rb\") failed.\nGetNoCaseName4Input - bailing out\n"},
        // A name right under the root has an empty directory part, which cannot be listed.
        {"/NoSuchRootFile", 0, kUntouched,
         "fopen(\"/NoSuchRootFile\", \"rb\") failed.\n" + split +
             "cannot read directory  - watch case sensitivity for directory names!\n"
             "GetNoCaseName4Input - bailing out\n"},
        // A trailing '/' leaves nothing to match.
        {"pics/tile.png/", 0, kUntouched,
         "fopen(\"pics/tile.png/\", \"rb\") failed.\n" + split +
             "cannot read directory pics/tile.png - watch case sensitivity for directory names!\n"
             "GetNoCaseName4Input - bailing out\n"},
    };
    // Each case checks all three outputs, and the name tags every failure so one broken row is
    // easy to find.
    for (const Case& c : cases) {
        // Starts at -1, so a call that never set the result fails against both 0 and 1.
        int32_t result = -1;
        std::string out;
        const std::string printed = Resolve(c.name, result, out);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(printed, c.printed) << c.name;
    }
}

TEST_F(NameResolution, AbsoluteDirectoryKeepsItsSpelling) {
    int32_t result = 0;
    std::string out;
    // Only the last component is matched without case, so "TILE.png" becomes "tile.png" while the
    // absolute directory part comes back as written.
    Resolve((dir_ / "pics/TILE.png").c_str(), result, out);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, dir_ / "pics/tile.png");
}

// Both new files match "a.txt" without case, and neither matches it exactly.
TEST_F(NameResolution, TakesTheFirstListedOfSeveralCaseVariants) {
    WriteFile("pics/A.txt", BytesOf("1"));
    WriteFile("pics/a.TXT", BytesOf("2"));
    std::string firstListed;
    // readdir order depends on the file system, so the expected winner is taken from the same
    // listing the look-up scans.
    DIR* listing = opendir("pics");
    while (const dirent* entry = readdir(listing)) {
        if (strcasecmp(entry->d_name, "a.txt") == 0) {
            firstListed = entry->d_name;
            break;
        }
    }
    closedir(listing);
    int32_t result = 0;
    std::string out;
    Resolve("pics/a.txt", result, out);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "pics/" + firstListed);
}

TEST_F(NameResolution, OutMayBeTheNamesOwnBuffer) {
    for (const char* name : {"data.png", "Data.PNG", "pics/TILE.PNG"}) {
        char buffer[kNameBufferSize];
        // Name and out share one buffer, so the look-up must finish reading the name before it
        // writes the result.
        std::strcpy(buffer, name);
        CaptureStdout();
        EXPECT_EQ(GetNoCaseName4Input(buffer, buffer), 1) << name;
        GetCapturedStdout();
        // The resolved name may differ from the input only in case, and Exists shows that it names
        // a real entry.
        EXPECT_EQ(strcasecmp(buffer, name), 0) << name;
        EXPECT_TRUE(Exists(buffer)) << buffer;
    }
}

TEST_F(NameResolution, RefusesNamesThatDoNotFitTheBuffer) {
    // 1023 bytes still fit (and simply do not exist); 1024 are refused outright.
    const std::string fits(kNameBufferSize - 1, 'x');
    const std::string tooLong(kNameBufferSize, 'x');
    int32_t result = -1;
    std::string out;
    // A name that fits gets as far as the fopen attempt, which shows in its output.
    EXPECT_NE(Resolve(fits.c_str(), result, out).find("fopen(\""), std::string::npos);
    EXPECT_EQ(result, 0);
    // A name one byte longer is refused before any fopen: only the bail-out line is printed, and
    // the buffer keeps its marker.
    EXPECT_EQ(Resolve(tooLong.c_str(), result, out), "GetNoCaseName4Input - bailing out\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, kUntouched);

    CaptureStdout();
    // In write mode a refused name returns null instead of falling back to a plain fopen.
    EXPECT_EQ(fopen_case(nullptr, tooLong.c_str(), "wb"), nullptr);
    EXPECT_EQ(GetCapturedStdout(), "fopen_case - bailing out\n");
    // Checks that no truncated prefix of the long name was created.
    EXPECT_FALSE(Exists(tooLong.substr(0, 200)));
}

TEST_F(NameResolution, FopenCaseOpensInTheGivenMode) {
    struct Case {
        const char* name;
        const char* mode;
        bool opened;
        std::string printed;
        const char* fileAfter;  // the file that must exist afterwards, or null
    } cases[] = {
        {"data.png", "rb", true, "", "data.png"},
        {"Data.PNG", "rb", true, "fopen(\"Data.PNG\", \"rb\") failed. Mode is rb\ncan open(\"data.png\", \"rb\") luckily\n",
         "data.png"},
        {"x.png", "wb", true,
         "fopen(\"x.png\", \"rb\") failed. Mode is wb\nfopen_case - bailing out\nok, write mode - simply fopen now (1)\n",
         "x.png"},
        {"nope.png", "rb", false, "fopen(\"nope.png\", \"rb\") failed. Mode is rb\nfopen_case - bailing out\n", nullptr},
        {"pics/Tile.PNG/", "rb", false,
         "fopen(\"pics/Tile.PNG/\", \"rb\") failed. Mode is rb\n"
         "internal error: relative pathname and non-matching case sensitivity\n"
         "cannot read directory pics/Tile.PNG - watch case sensitivity for directory names!\n"
         "fopen_case - bailing out\n",
         nullptr},
        // A case match whose open fails still reports the match.
        {"MUSIC", "wb", false,
         "fopen(\"MUSIC\", \"rb\") failed. Mode is wb\ncan open(\"Music\", \"wb\") luckily\n", nullptr},
    };
    // The printed text shows that the first attempt always uses mode "rb", whatever mode was asked
    // for.
    for (const Case& c : cases) {
        CaptureStdout();
        FILE* file = fopen_case(nullptr, c.name, c.mode);
        EXPECT_EQ(GetCapturedStdout(), c.printed) << c.name;
        EXPECT_EQ(file != nullptr, c.opened) << c.name;
        // Closing here keeps one open handle from carrying into the next case.
        if (file != nullptr) std::fclose(file);
        if (c.fileAfter != nullptr) {
            EXPECT_TRUE(Exists(c.fileAfter)) << c.name;
        }
    }
    // A failed read-mode open never creates the missing file.
    EXPECT_FALSE(Exists("nope.png"));
}

TEST_F(NameResolution, CreateFileForWritingReplacesTheFileOrItsCaseVariant) {
    // This file exists only as a case variant of "save.dat", so writing "save.dat" must overwrite
    // it.
    WriteFile("Save.DAT", BytesOf("old contents"));
    struct Case {
        const char* name;
        const char* written;  // where the bytes land, or null when nothing opens
        std::string printed;
    } cases[] = {
        {"save.dat", "Save.DAT", "fopen(\"save.dat\", \"rb\") failed.\ncan open(\"Save.DAT\") luckily\n"},
        {"data.png", "data.png",
         "fopen(\"data.png\", \"rb\") failed.\nGetNoCaseName4Input - bailing out\nok, write mode - simply fopen now (1)\n"},
        {"nodir/out.dat", nullptr,
         "fopen(\"nodir/out.dat\", \"rb\") failed.\n"
         "internal error: relative pathname and non-matching case sensitivity\n"
         "cannot read directory nodir - watch case sensitivity for directory names!\n"
         "GetNoCaseName4Input - bailing out\n"
         "ok, write mode - simply fopen now (0)\n"
         "can't write to file: nodir/out.dat\n"},
    };
    for (const Case& c : cases) {
        CaptureStdout();
        FILE* file = CreateFileForWriting(c.name);
        EXPECT_EQ(GetCapturedStdout(), c.printed) << c.name;
        // ASSERT rather than EXPECT, because the lines below would write through a null FILE
        // pointer.
        ASSERT_EQ(file != nullptr, c.written != nullptr) << c.name;
        if (file == nullptr) continue;
        std::fputs("new", file);
        std::fclose(file);
        // Reading the expected file proves that the bytes went to the case variant and not to a
        // new file.
        EXPECT_EQ(ReadFile(c.written), BytesOf("new")) << c.name;
    }
}

// '[' and '{' differ by 0x20, as do '@' and '`', like upper and lower case letters do, but they
// must not fold. Bytes 0xC4 and 0xE4 are outside ASCII and are not folded either.
TEST(AsciiCaseFolding, FoldsOnlyAsciiLetters) {
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"ABC.png", "abc.PNG", true}, {"abc", "abd", false},   {"abc", "abcd", false},
        {"", "", true},               {"\xC4", "\xE4", false}, {std::string("a\0b", 3), "a", false},
        {"[", "{", false},            {"@", "`", false},
    };
    for (const Case& c : cases) {
        // Lengths come from size(), not strlen, so the embedded NUL in "a\0b" counts and its three
        // bytes differ from "a".
        EXPECT_EQ(EqualsIgnoringAsciiCase(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.equal) << c.a;
    }
}

}  // namespace
