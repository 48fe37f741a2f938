#include "files/replace_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "file_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ScratchName(pid_t pid, int n) { return ".~press." + std::to_string(pid) + "." + std::to_string(n); }

// The names in a directory that start as the helper's scratch files do.
std::set<std::string> ScratchFiles(const fs::path& dir = ".") {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".~press.", 0) == 0) names.insert(name);
    }
    return names;
}

bool WriteText(const char* name, const std::string& text) {
    return ReplaceFileContents(name, [&text](std::FILE* f) {
        return std::fwrite(text.data(), 1, text.size(), f) == text.size();
    });
}

// A process that has ended and been reaped: its pid names no process.
pid_t GonePid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// A process that lives until the object goes away.
class LiveChild {
public:
    LiveChild() : pid_(fork()) {
        if (pid_ == 0) {
            for (;;) pause();
        }
    }
    ~LiveChild() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_;
};

class ReplaceFileTest : public TempDirTest {};

// A save removes the scratch files that processes which have gone left in
// the target's folder, and nothing else: not those of live processes (this
// one included), not names that only look alike, not other folders.
TEST_F(ReplaceFileTest, SaveRemovesScratchFilesOfProcessesThatHaveGone) {
    const pid_t gone = GonePid();
    const LiveChild live;
    const std::string g = std::to_string(gone);
    const struct {
        std::string name;
        bool removed;
    } files[] = {
        {ScratchName(gone, 0), true},
        {ScratchName(gone, 4294967), true},
        {ScratchName(live.Pid(), 0), false},
        {ScratchName(getpid(), 9999), false},
        {".~press." + g, false},
        {".~press." + g + ".", false},
        {".~press." + g + ".1x", false},
        {".~press." + g + ".0.ini", false},
        {".~press.x.1", false},
        {".~press.99999999999.1", false},
        {"~press." + g + ".0", false},
    };
    for (const auto& f : files) WriteFile(f.name, "scratch");
    fs::create_directories("other");
    WriteFile("other/" + ScratchName(gone, 1), "scratch");

    ASSERT_TRUE(WriteText("save.ini", "new"));
    EXPECT_EQ(ReadFile("save.ini"), "new");
    for (const auto& f : files) EXPECT_EQ(Exists(f.name), !f.removed) << f.name;
    EXPECT_TRUE(Exists("other/" + ScratchName(gone, 1)));

    // A save in the other folder clears it too.
    ASSERT_TRUE(WriteText("other/save.ini", "new"));
    EXPECT_TRUE(ScratchFiles("other").empty());
}

// Saves killed at random moments: the target always holds one whole
// version, and scratch files never pile up, because each save clears those
// of the saves killed before it.
TEST_F(ReplaceFileTest, KilledSavesLeaveAWholeFileAndNoPileOfScratchFiles) {
    const std::string versions[] = {std::string(64 * 1024, 'a'), std::string(64 * 1024, 'b')};
    ASSERT_TRUE(WriteText("save.dat", versions[0]));
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            for (uint32_t n = 0;; ++n) {
                if (!WriteText("save.dat", versions[n % 2])) _exit(2);
                if (n == 0 && write(ready[1], "r", 1) != 1) _exit(2);
            }
        }
        close(ready[1]);
        char byte = 0;
        const bool saved = read(ready[0], &byte, 1) == 1;  // the first save, with its clearing, is done
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(saved) << "round " << round;
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

        const std::string now = ReadFile("save.dat");
        ASSERT_TRUE(now == versions[0] || now == versions[1]) << "round " << round << ": " << now.size() << " bytes";
        ASSERT_LE(ScratchFiles().size(), 1u) << "round " << round;
    }
    ASSERT_TRUE(WriteText("save.dat", "last"));
    EXPECT_TRUE(ScratchFiles().empty());
}

}  // namespace
