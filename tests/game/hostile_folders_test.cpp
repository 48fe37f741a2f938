// The built program in folders it does not control: a capture folder where
// someone else planted a FIFO or a link. The program must end by itself and
// write nothing through anyone's link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/child_process.h"
#include "support/play_through.h"

namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Under the name a frame's scratch file would have, or the frame's own name:
// a FIFO (opening it for writing would wait for a reader for good) or a link
// to another user's file. The run ends normally, the planted entry is still
// there as it was, and the linked file keeps its contents.
TEST(CaptureFolder, PlantedFifosAndLinksAreNeitherOpenedNorWrittenThrough) {
    const struct {
        const char* format;
        const char* name;
        bool fifo;  // else a link
    } cases[] = {
        {"png", ".frame-000001.png.part", true}, {"png", ".frame-000001.png.part", false},
        {"raw", ".frame-000001.raw.part", true}, {"raw", ".frame-000001.raw.part", false},
        {"png", "frame-000001.png", false},      {"raw", "frame-000001.raw", false},
    };
    constexpr char kTheirs[] = "another user's file\n";
    for (const auto& c : cases) {
        const std::string what = std::string(c.format) + ", " + c.name + (c.fifo ? " as a FIFO" : " as a link");
        HeadlessRun run;
        run.SetEnvironment("PRESS_CAPTURE_FORMAT", c.format);
        run.SetInputScript(Exit(300));
        const fs::path frames = run.Directory() / "frames", planted = frames / c.name;
        const fs::path theirs = run.Directory() / "theirs.txt";
        fs::create_directories(frames);
        std::ofstream(theirs, std::ios::binary) << kTheirs;
        if (c.fifo) {
            ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0) << what;
        } else {
            fs::create_symlink(theirs, planted);
        }
        const ChildResult r = run.Run(PRESSORAMA_PATH, {}, 30.0);
        EXPECT_FALSE(r.timedOut) << what << ": " << r.output;
        EXPECT_EQ(r.status, 0) << what << ": " << r.output;
        EXPECT_TRUE(FileText(theirs) == kTheirs) << what << ": their file was written";
        if (c.fifo) {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(planted))) << what;
        } else if (c.name[0] == '.') {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted))) << what;
        }
    }
}

}  // namespace
