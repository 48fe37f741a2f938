/*
 * Tests wildcard matching, directory listings whose return value packs two counts, the current
 * directory and changing it, existence and size checks, chunked copying and CmdCopyFile. The
 * fixture tests run with the current directory set to the fixture's temporary directory. Names
 * match without regard to case, which the tests check by looking files up under other spellings.
 * The copy tests fork children, killing one mid-copy and limiting another's file size, to check
 * that the target always holds one whole version and that failures are printed to stdout.
 */
#include "files/dir_commands.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file_test_support.h"

namespace {

TEST(MatchWildcard, Patterns) {
    struct Case {
        const char* pattern;
        const char* name;
        int match;
    };
    // Matching ignores case and covers the whole name. '*' takes any run, even an empty one. '?'
    // takes exactly one character, but not a dot. An empty pattern matches only an empty name.
    const Case cases[] = {
        {"*.png", "a.png", 1},   {"*.png", "x.y.png", 1}, {"*.png", ".png", 1},
        {"*.png", "A.PNG", 1},   {"*.png", "a.pn", 0},    {"*.png", "a.png.bak", 0},
        {"a?e", "abe", 1},       {"a?e", "a.e", 0},       {"a?e", "ae", 0},
        {"a*b*e", "aXbYe", 1},   {"a*b*e", "abbe", 1},    {"a*b*e", "abex", 0},
        {"**x", "abx", 1},       {"a**", "a", 1},         {"*", "", 1},
        {"*", "anything.at.all", 1}, {"", "", 1},         {"", "a", 0},
        {"abc", "ABC", 1},       {"b*", "abc", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    }
}

class DirCommandsTest : public TempDirTest {
protected:
    // Copies the first n strings; n must not exceed what the command stored.
    static std::vector<std::string> Elements(DynArray<DynString>& array, int32_t n) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < n; ++i) out.emplace_back(array.ElementAt(i)->CStr());
        return out;
    }
};

TEST_F(DirCommandsTest, ListingPutsDirectoriesFirstThenMatchingFiles) {
    std::filesystem::create_directory("sub");
    WriteFile("one.png", "");
    WriteFile("two.txt", "");
    DynArray<DynString> array;
    EXPECT_EQ(CmdListDirectory(DynString("*.png"), array), 196609.0);  // 1 + 3 x 65536
    // The three directories come first in any order, then the file.
    const std::vector<std::string> got = Elements(array, 4);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 3),
              (std::set<std::string>{".", "..", "sub"}));
    EXPECT_EQ(got[3], "one.png");

    WriteFile("abe", "");
    WriteFile("a.e", "");
    WriteFile("ACE", "");
    // a?e matches abe and, ignoring case, ACE, but not a.e.
    EXPECT_EQ(CmdListDirectory(DynString("a?e"), array), 2.0 + 3 * 65536.0);
    std::vector<std::string> files = Elements(array, 5);
    files.erase(files.begin(), files.begin() + 3);
    // Files come in no set order, so they are sorted before comparing.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"ACE", "abe"}));
}

TEST_F(DirCommandsTest, CurrentDirectoryComesWholeWithATrailingSlash) {
    EXPECT_EQ(std::string(CmdGetCurrentDirectory().CStr()), dir_.Path() + "/");
    // Deeper than any fixed buffer of a few hundred bytes.
    std::string deep;
    // 40 names of 20 letters joined by slashes: 839 characters.
    for (int i = 0; i < 40; ++i) deep += (i ? "/" : "") + std::string(20, static_cast<char>('a' + i % 26));
    std::filesystem::create_directories(deep);
    // Each change of directory prints its call and result. The failed one leaves the directory
    // where the first put it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(CmdChangeDirectory(DynString(deep.c_str())), 1.0);
    EXPECT_EQ(CmdChangeDirectory(DynString("nowhere")), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "chdir(\"" + deep + "\") = 1\nchdir(\"nowhere\") = 0\n");
    EXPECT_EQ(std::string(CmdGetCurrentDirectory().CStr()), dir_.Path() + "/" + deep + "/");
}

TEST_F(DirCommandsTest, ExistenceAndSize) {
    WriteFile("empty", "");
    WriteFile("Big.Bin", std::string(10000, 'b'));
    WriteFile("huge", "");
    std::filesystem::resize_file("huge", 3ull << 30);  // sparse; beyond a 32-bit long
    std::filesystem::create_directory("folder");
    // A pipe with a writer, so that opening it does not wait: it has no size.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    const int writer = open("pipe", O_RDWR);
    struct Case {
        const char* name;
        double exists;
        double size;
    };
    // Sizes come back as doubles, so 3 GiB (3221225472) is exact. Lookup ignores case, as big.bin
    // shows.
    const Case cases[] = {
        {"missing", 0, 0},        {"empty", 1, 0}, {"Big.Bin", 1, 10000}, {"big.bin", 1, 10000},
        {"huge", 1, 3221225472.0}, {"pipe", 0, 0},  // no regular file: as if missing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CmdFileExists(DynString(c.name)), c.exists) << c.name;
        EXPECT_EQ(CmdGetFileSize(DynString(c.name)), c.size) << c.name;
    }
    // Only a directory counts: a regular file and a missing name both give 0.
    EXPECT_EQ(DirectoryExists("folder"), 1);
    EXPECT_EQ(DirectoryExists("empty"), 0);
    EXPECT_EQ(DirectoryExists("missing"), 0);
    // A copy from a source that is no regular file leaves no target.
    CmdCopyFile(DynString("pipe"), DynString("copy"));
    EXPECT_FALSE(std::filesystem::exists("copy"));
    close(writer);
}

TEST(CopyInChunks, ChunksOf4096WithTheRestLast) {
    struct Case {
        uint32_t size;
        std::vector<uint32_t> chunks;
    };
    // 10000 = 2 × 4096 + 1808. An empty copy makes no calls at all.
    const Case cases[] = {
        {10000, {4096, 4096, 1808}}, {4096, {4096}}, {8193, {4096, 4096, 1}}, {0, {}}, {5, {5}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> reads;
        std::vector<uint32_t> writes;
        EXPECT_TRUE(CopyInChunks(
            c.size, [&](uint8_t*, uint32_t n) { reads.push_back(n); return true; },
            [&](const uint8_t*, uint32_t n) { writes.push_back(n); return true; }));
        EXPECT_EQ(reads, c.chunks) << c.size;
        EXPECT_EQ(writes, c.chunks) << c.size;
    }
    int writes = 0;
    // The second write fails, so CopyInChunks returns false and writes nothing more.
    EXPECT_FALSE(CopyInChunks(
        10000, [](uint8_t*, uint32_t) { return true; },
        [&](const uint8_t*, uint32_t) { return ++writes < 2; }));
    EXPECT_EQ(writes, 2);  // stops at the failed chunk
}

TEST_F(DirCommandsTest, CopyDuplicatesBytesAndReplacesTheTarget) {
    std::string data;
    for (int i = 0; i < 10000; ++i) data.push_back(static_cast<char>(i * 7));
    WriteFile("Src.bin", data);
    WriteFile("dst.bin", "previous contents, longer than nothing");
    // The source is named in another case than the file on disk, and the old target contents must
    // be gone entirely.
    CmdCopyFile(DynString("src.bin"), DynString("dst.bin"));
    EXPECT_EQ(ReadFile("dst.bin"), data);

    WriteFile("empty", "");
    CmdCopyFile(DynString("empty"), DynString("empty.copy"));
    // An empty source still yields an empty target.
    EXPECT_TRUE(Exists("empty.copy"));
    EXPECT_EQ(ReadFile("empty.copy"), "");

    CmdCopyFile(DynString("missing"), DynString("never"));
    // A missing source creates nothing.
    EXPECT_FALSE(Exists("never"));
}

TEST_F(DirCommandsTest, CopyOntoItselfIsRefusedInAnyCase) {
    WriteFile("Self.dat", "precious");
    std::filesystem::create_directory("d");
    WriteFile("d/Inner.dat", "also precious");
    struct Case {
        const char* source;
        const char* target;
        const char* file;
        const char* contents;
    };
    // The same file under another case or with a ./ prefix, here or in a subdirectory. Each copy
    // must be refused with a message and leave the file as it was.
    const Case cases[] = {
        {"Self.dat", "Self.dat", "Self.dat", "precious"},
        {"self.dat", "SELF.DAT", "Self.dat", "precious"},
        {"Self.dat", "./self.DAT", "Self.dat", "precious"},
        {"d/inner.dat", "d/INNER.DAT", "d/Inner.dat", "also precious"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        CmdCopyFile(DynString(c.source), DynString(c.target));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ReadFile(c.file), c.contents) << c.source << " -> " << c.target;
        EXPECT_NE(out.find("can't copy a file onto itself"), std::string::npos) << out;
    }
}

// Copies killed at random moments, and a copy cut short by the file size
// limit (as a full disk cuts it): the target always holds one whole version,
// old or new, and the failed copy says so.
TEST_F(DirCommandsTest, KilledOrCutShortCopiesLeaveAWholeTarget) {
    // The versions differ in length and contents, so a mix or a cut copy fails the comparison.
    const std::string versions[] = {std::string(256 * 1024, 'a'), std::string(200 * 1024, 'b')};
    WriteFile("a.src", versions[0]);
    WriteFile("b.src", versions[1]);
    WriteFile("target", versions[0]);
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child copies b and a in turn onto target until it is killed, and never returns
            // into the test.
            for (uint32_t n = 1;; ++n) CmdCopyFile(DynString(n % 2 != 0 ? "b.src" : "a.src"), DynString("target"));
        }
        // Kills within 4 ms, at a random point mid-copy or between copies.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const std::string now = ReadFile("target");
        ASSERT_TRUE(now == versions[0] || now == versions[1]) << "round " << round << ": " << now.size() << " bytes";
    }

    WriteFile("target", "old");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit limit{};
        // 64 KiB lets only part of the 256 KiB source be written, as a full disk would.
        limit.rlim_cur = limit.rlim_max = 64 * 1024;
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        // stdout goes to out.txt so the parent can read the message. A failed setup exits with 2,
        // which the status check below catches.
        if (std::freopen("out.txt", "w", stdout) == nullptr || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        CmdCopyFile(DynString("a.src"), DynString("target"));
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The failed copy leaves the old target whole and reports the write failure.
    EXPECT_EQ(ReadFile("target"), "old");
    EXPECT_EQ(ReadFile("out.txt"), "can't write to file: target\n");
}

}  // namespace
