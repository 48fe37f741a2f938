// The PC backend's extraction folder: private to the process, made under the
// temporary directory, gone at exit unless something was left in it.
#include "platform/extract_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ExtractDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "press-extract-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        tmp_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(tmp_, ignored);
    }

    // In a child process with TMPDIR pointing here: the folder, whether a
    // second call gives the same, and (with leaveFile) a file left in it.
    // The folder's path comes back once the child has exited.
    std::string FolderOfChild(bool leaveFile, bool& sameTwice, mode_t& mode) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return "";
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeEnds[0]);
            setenv("TMPDIR", tmp_.c_str(), 1);
            const std::string made = platform::DefaultExtractDirectory();
            struct stat st {};
            stat(made.c_str(), &st);
            if (leaveFile) std::ofstream(made + "member") << "x";
            const std::string report = made + "\n" + (platform::DefaultExtractDirectory() == made ? "1" : "0") +
                                       "\n" + std::to_string(st.st_mode & 07777) + "\n";
            if (write(pipeEnds[1], report.data(), report.size()) < 0) std::_Exit(2);
            std::exit(0);  // runs the at-exit removal
        }
        close(pipeEnds[1]);
        std::string report;
        char buffer[512];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
        close(pipeEnds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
        const size_t first = report.find('\n');
        const size_t second = report.find('\n', first + 1);
        if (first == std::string::npos || second == std::string::npos) return "";
        sameTwice = report.substr(first + 1, second - first - 1) == "1";
        mode = static_cast<mode_t>(std::stoul(report.substr(second + 1)));
        return report.substr(0, first);
    }

    std::string tmp_;
};

TEST_F(ExtractDirectoryTest, PrivateFolderUnderTmpdirMadeOnceRemovedAtExitWhenEmpty) {
    bool sameTwice = false;
    mode_t mode = 0;
    const std::string made = FolderOfChild(false, sameTwice, mode);
    ASSERT_EQ(made.rfind(tmp_ + "/pressorama-", 0), 0u) << made;
    EXPECT_EQ(made.size(), tmp_.size() + std::string("/pressorama-XXXXXX/").size());
    EXPECT_EQ(made.back(), '/');
    EXPECT_TRUE(sameTwice);
    EXPECT_EQ(mode, 0700u);
    EXPECT_FALSE(fs::exists(made));
}

TEST_F(ExtractDirectoryTest, FolderWithFilesLeftInItStays) {
    bool sameTwice = false;
    mode_t mode = 0;
    const std::string made = FolderOfChild(true, sameTwice, mode);
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(fs::exists(made + "member"));
}

}  // namespace
