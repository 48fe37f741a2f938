// Every frame of fixed sessions, compared with checksums stored from an
// earlier build: work on the drawing code must leave each of them the same,
// pixel for pixel. The sessions are the built program, headless on virtual
// time, with a fixed seed and an input script, through the menu and each
// game.
//
// After a change that is meant to alter frames, record the new checksums
// with PRESS_RECORD_FRAME_CHECKSUMS=1 and say in the commit which frames
// changed and why.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/engine_state.h"
#include "support/play_through.h"

namespace {

namespace fs = std::filesystem;

const fs::path kChecksumDir = fs::path(__FILE__).parent_path() / "frame_checksums";

struct Session {
    const char* name;
    const char* seed;
    std::string script;
};

// The title screen waits for a tap; the menu's pictures: puzzle (100, 80),
// chain (200, 80), snake (100, 180).
const std::string kTitle = Tap(500, 10, 10);

const Session kSessions[] = {
    // The selection frame walks round the four cells.
    {"menu", "1", kTitle + Press(1000, "right") + Press(1400, "down") + Press(1800, "left") + Press(2200, "up") +
                      Exit(2600)},
    // The look at the picture, the shuffled tiles sliding, moves by taps
    // and by the stick, the fire button's reversal.
    {"puzzle", "12345",
     kTitle + Tap(900, 100, 80) + Press(1800, "left") + Press(2100, "up") + Tap(2400, 150, 210) +
         Tap(2700, 210, 150) + Press(3000, "a") + Press(3300, "right") + Exit(3800)},
    // Level 1 (its screen left with fire): the balls with the cursor, then
    // the tap whose explosion catches a ball (the target), the backdrop
    // brightening to light grey and staying so while the explosions fade;
    // the result screen and the next level's screen.
    {"chain", "3",
     kTitle + Tap(900, 200, 80) + Press(1050, "a", 20) + Tap(1765, 200, 80) + Tap(9000, 10, 10) + Exit(9600)},
    // The head steered by a finger held in the middle of the field: the
    // backdrop's lines, the spinning grow item; then toward the corner.
    {"snake", "1",
     kTitle + Press(1000, "down") + Press(1400, "a") + "1600 touch 160 120\n6000 touch 0 0\n8000 lift\n" +
         Exit(9600)},
};

// gtest names a session by its name, not by its bytes.
void PrintTo(const Session& s, std::ostream* out) { *out << s.name; }

uint64_t Checksum(const std::vector<uint16_t>& pixels) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a over the pixels' bytes, low byte first
    for (const uint16_t p : pixels) {
        for (const uint8_t b : {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8)}) h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

// "frame checksum" lines, one per frame shown.
std::string ChecksumText(const HeadlessRun& run) {
    std::string text;
    for (const uint64_t n : run.FrameNumbers()) {
        const std::vector<uint16_t> frame = run.Frame(n);
        char line[48];
        std::snprintf(line, sizeof line, "%" PRIu64 " %016" PRIx64 "\n", n, Checksum(frame));
        text += line;
    }
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class FrameChecksums : public EngineTest, public ::testing::WithParamInterface<Session> {};

TEST_P(FrameChecksums, EveryFrameAsStored) {
    const Session& s = GetParam();
    HeadlessRun run;
    run.SetEnvironment("PRESS_SEED", s.seed);
    run.SetInputScript(s.script);
    const ChildResult r = run.Run(PRESSORAMA_PATH, {}, 300.0);
    ASSERT_FALSE(r.timedOut) << r.output;
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string actual = ChecksumText(run);
    const fs::path stored = kChecksumDir / (std::string(s.name) + ".txt");
    const char* record = std::getenv("PRESS_RECORD_FRAME_CHECKSUMS");
    if (record != nullptr && std::string(record) == "1") {
        fs::create_directories(kChecksumDir);
        std::ofstream(stored, std::ios::binary) << actual;
        GTEST_SKIP() << "recorded " << stored;
    }
    std::ifstream in(stored, std::ios::binary);
    ASSERT_TRUE(in) << "no checksums at " << stored;
    const std::vector<std::string> expected = Lines(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::vector<std::string> got = Lines(actual);
    size_t differing = 0;
    std::string first;
    for (size_t i = 0; i < std::min(expected.size(), got.size()); ++i) {
        if (expected[i] == got[i]) continue;
        if (differing++ == 0) first = "stored \"" + expected[i] + "\", shown \"" + got[i] + "\"";
    }
    EXPECT_EQ(got.size(), expected.size()) << "frames shown";
    EXPECT_EQ(differing, 0u) << "frames that differ; the first: " << first;
}

INSTANTIATE_TEST_SUITE_P(Sessions, FrameChecksums, ::testing::ValuesIn(kSessions),
                         [](const ::testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

}  // namespace
