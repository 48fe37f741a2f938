// The built program in folders it does not control: a capture folder where
// someone else planted a FIFO or a link, and a folder for the program whose
// path is longer than most. The program must end by itself and write
// nothing through anyone's link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/child_process.h"
#include "support/game_copy.h"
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

// From a folder whose path is over 600 bytes long (each name in it well
// under the system's limit) the program still finds the assets beside it:
// the title screen shows the title picture.
TEST(LongProgramPath, AssetsBesideTheProgramAreFound) {
    HeadlessRun run;
    fs::path folder = run.Directory();
    for (const char letter : {'a', 'b', 'c', 'd'}) folder /= std::string(160, letter);
    ASSERT_GT(folder.string().size(), 600u);
    const fs::path program = CopyGame(PRESSORAMA_PATH, folder);
    run.SetInputScript(Exit(1000));
    const ChildResult r = run.Run(program.string());
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    const Picture title = AssetPicture(PRESS_ASSETS_DIR, "banner.png");
    ASSERT_EQ(title.width, 320u);
    bool shown = false;
    for (const uint64_t n : run.FrameNumbers()) shown = shown || title.Matches(run.Frame(n));
    EXPECT_TRUE(shown) << "no frame shows the title picture\n" << r.output;
}

}  // namespace
