// The snake game as a player meets it: the built program, headless on
// virtual time with a fixed seed, steered by input scripts; frames checked
// against the asset pictures and the rules of the game.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/isaac.h"
#include "runtime/maths.h"
#include "support/play_through.h"

namespace {

const std::filesystem::path kAssets = PRESS_ASSETS_DIR;
constexpr const char* kSeed = "1";

Picture BmpPicture(const std::string& name) { return AssetBmpPicture(kAssets, name); }

uint32_t Green(uint16_t p) { return (p >> 5) & 0x3Fu; }

// The snake's sprite (head and body segments) is the only thing in the game
// with green in it besides the items; the backdrop lines have none.
size_t GreenPixels(const std::vector<uint16_t>& frame) {
    size_t n = 0;
    for (const uint16_t p : frame) n += Green(p) != 0 ? 1 : 0;
    return n;
}

// The end screen's box with "score:N" printed 3 pixels below its top in
// font 4: 8 x 8 glyph cells, black transparent.
Picture ScoreBox(int score) {
    Picture box = AssetPicture(kAssets, "box.png");
    const Picture font = AssetPicture(kAssets, "snsmalfont.png");
    const std::string text = "score:" + std::to_string(score);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t cx = (static_cast<uint8_t>(text[i]) % 16) * 8, cy = (static_cast<uint8_t>(text[i]) / 16) * 8;
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const uint16_t p = font.At(cx + x, cy + y);
                if (p != 0) box.pixels[(3 + y) * box.width + i * 8 + x] = p;
            }
        }
    }
    return box;
}

bool ShowsAt(const std::vector<uint16_t>& frame, const Picture& picture, uint32_t left, uint32_t top) {
    if (frame.size() != 320u * 240u) return false;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            if (frame[(top + y) * 320 + left + x] != picture.At(x, y)) return false;
        }
    }
    return true;
}

// The menu with the selection on the snake game.
Picture SnakeSelectedMenu() {
    Picture menu = AssetPicture(kAssets, "prbg.png");
    menu.Paste(AssetPicture(kAssets, "slpic.png"), 36, 36);
    menu.Paste(AssetPicture(kAssets, "bgpic.png"), 173, 36);
    menu.Paste(AssetPicture(kAssets, "snpic.png"), 36, 137);
    menu.Paste(AssetPicture(kAssets, "prsel.png"), 34, 135);
    return menu;
}

// Title tap, stick down to the snake game, fire: the game starts at about
// 1.8 s.
std::string StartSnakeScript() { return Tap(1000, 160, 120) + Press(1400, "down") + Press(1800, "a"); }

struct SnakeRun {
    ChildResult result;
    std::vector<uint64_t> frames;
    size_t firstGameFrame = 0;  // index in frames of the game's first (black) frame
    size_t endScreen = 0;       // index of the first frame showing the score box
};

// Runs a session; frame index firstGameFrame + k shows what pass k drew.
SnakeRun RunSnake(HeadlessRun& run, const std::string& script, int score) {
    SnakeRun s;
    run.SetEnvironment("PRESS_SEED", kSeed);
    run.SetInputScript(script);
    s.result = run.Run(PRESSORAMA_PATH, {}, 300.0);
    s.frames = run.FrameNumbers();
    s.firstGameFrame = s.endScreen = s.frames.size();
    const Picture box = ScoreBox(score);
    bool shownSomething = false;  // start-up shows black frames too
    for (size_t i = 0; i < s.frames.size(); ++i) {
        const std::vector<uint16_t> f = run.Frame(s.frames[i]);
        const bool black = std::all_of(f.begin(), f.end(), [](uint16_t p) { return p == 0; });
        if (s.firstGameFrame == s.frames.size() && shownSomething && black) s.firstGameFrame = i;
        shownSomething |= !black;
        if (s.firstGameFrame < i && ShowsAt(f, box, 110, 110)) {
            s.endScreen = i;
            break;
        }
    }
    return s;
}

// Where the first grow item appears with the seed: the game's start takes
// its random numbers for the five drifting points (x, y, then speed pairs
// until they do not nearly cancel), the three colour channels and the two
// other items' timers; the grow item's place comes next, in its 100th frame.
void FirstGrowItem(double& x, double& y) {
    IsaacSeed(static_cast<uint32_t>(std::stoul(kSeed)));
    for (int i = 0; i < 5; ++i) {
        CmdRandom(310);
        CmdRandom(230);
        double dx = 0, dy = 0;
        do {
            dx = (CmdRandom(21) - 10.5) * 0.25;
            dy = (CmdRandom(21) - 10.5) * 0.25;
        } while (std::fabs(dx + dy) < 0.25);
    }
    for (int i = 0; i < 3; ++i) CmdRandom(255);
    CmdRandom(4000);
    CmdRandom(7000);
    x = CmdRandom(300) + 10;
    y = CmdRandom(220) + 10;
}

// Steered by touch to the first grow item, the head takes it (score 1) and
// drags one body segment; then steered to the bottom-right corner it runs
// into the wall. The end screen shows "score:1" and a tap returns to the
// menu.
TEST(Snake, TakesTheGrowItemGrowsAndEndsAtTheWall) {
    double ix = 0, iy = 0;
    FirstGrowItem(ix, iy);
    const std::string script = StartSnakeScript() +
                               "2000 touch " + std::to_string(static_cast<int>(ix)) + " " +
                               std::to_string(static_cast<int>(iy)) + "\n" +
                               "4000 touch 319 239\n"
                               "14000 lift\n" +
                               Tap(15000, 300, 20) + Exit(16000);
    HeadlessRun run;
    const SnakeRun s = RunSnake(run, script, 1);
    ASSERT_FALSE(s.result.timedOut) << s.result.output;
    EXPECT_EQ(s.result.status, 0) << s.result.output;
    ASSERT_LT(s.firstGameFrame, s.frames.size()) << "the game never started";
    ASSERT_LT(s.endScreen, s.frames.size()) << "no end screen with score:1";

    const Picture head = BmpPicture("r4.bmp");
    ASSERT_EQ(head.width, 11u);
    size_t headPixels = 0;
    for (const uint16_t p : head.pixels) headPixels += p != Picture::kKey ? 1 : 0;
    auto frameOfPass = [&](size_t k) { return run.Frame(s.frames[s.firstGameFrame + k]); };
    // Before the item: the head alone, in the top-left corner of the field
    // on the first pass.
    EXPECT_TRUE(ShowsAt(frameOfPass(1), [&] {
        Picture p = BlankPicture(11, 11);
        p.Paste(head, 0, 0);
        return p;
    }(), 1, 0));
    EXPECT_EQ(GreenPixels(frameOfPass(50)), headPixels);
    // After it: head and one segment, until the game ends.
    const size_t last = s.endScreen - 1;
    ASSERT_GT(last, s.firstGameFrame + 150);
    EXPECT_EQ(GreenPixels(run.Frame(s.frames[last])), 2 * headPixels);
    // The head ended at the right or bottom edge: its sprite reaches x 309
    // or more, or y 229 or more, in the last frame of play.
    const std::vector<uint16_t> end = run.Frame(s.frames[last]);
    size_t nearEdge = 0;
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
            if ((x >= 305 || y >= 225) && Green(end[y * 320 + x]) != 0) ++nearEdge;
        }
    }
    EXPECT_GT(nearEdge, 0u);
    // Back in the menu, the selection where it was.
    EXPECT_TRUE(SnakeSelectedMenu().Matches(run.Frame(s.frames.back())));
}

// A touch exactly on the head gives no direction: the heading stays. The
// head runs right along the top edge (x grows by exactly 1 a frame) onto a
// point touched ahead of it; there it keeps going, turns back toward the
// point and ends the game at the top edge within a few frames, instead of
// losing its way.
TEST(Snake, TouchOnTheHeadKeepsTheHeading) {
    const std::string script = StartSnakeScript() + "2000 touch 60 0\n3500 lift\n" + Tap(4000, 300, 20) + Exit(4500);
    HeadlessRun run;
    const SnakeRun s = RunSnake(run, script, 0);
    ASSERT_FALSE(s.result.timedOut) << s.result.output;
    EXPECT_EQ(s.result.status, 0) << s.result.output;
    ASSERT_LT(s.firstGameFrame, s.frames.size());
    ASSERT_LT(s.endScreen, s.frames.size()) << "the game did not end";
    // Pass 60 puts the head on the point and pass 61 one beyond it.
    Picture headAt61 = BlankPicture(13, 11);
    headAt61.Paste(BmpPicture("r4.bmp"), 1, 0);
    EXPECT_TRUE(ShowsAt(run.Frame(s.frames[s.firstGameFrame + 61]), headAt61, 60, 0));
    EXPECT_GE(s.endScreen - s.firstGameFrame, 62u);
    EXPECT_LE(s.endScreen - s.firstGameFrame, 66u);
    EXPECT_TRUE(SnakeSelectedMenu().Matches(run.Frame(s.frames.back())));
}

// Five minutes of play with the finger held in the middle of the field: the
// head history fills, some fifty grow items speed the head up; then the
// finger goes to the top-left corner and the head runs into the wall. The
// game runs the whole time (the end screen's wait presents no frames, so a
// game that ended early would leave far fewer frames) and ends normally.
TEST(Snake, LongSessionRunsAndEndsNormally) {
    const std::string script =
        StartSnakeScript() + "2000 touch 160 120\n302000 touch 0 0\n305000 lift\n" + Tap(305500, 300, 20) + Exit(306000);
    HeadlessRun run;
    run.SetEnvironment("PRESS_SEED", kSeed);
    run.SetEnvironment("PRESS_CAPTURE_EVERY", "50");
    run.SetInputScript(script);
    const ChildResult r = run.Run(PRESSORAMA_PATH, {}, 600.0);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    const std::vector<uint64_t> frames = run.FrameNumbers();
    ASSERT_FALSE(frames.empty());
    // 300 s at 60 frames a second, less what clock reads cost in virtual time.
    EXPECT_GT(frames.back(), 16000u);
    EXPECT_TRUE(SnakeSelectedMenu().Matches(run.Frame(frames.back())));
}

// The head starts along the top edge: a left turn takes it above the field
// at once (heading -4), and the hit test of that pass ends the game.
TEST(Snake, StickLeftAlongTheTopEdgeEndsTheGameAtOnce) {
    // Left goes down after the game has started (in the menu it moves the
    // selection) and up before the tap that leaves the end screen.
    const std::string script = Tap(1000, 160, 120) + Press(1400, "down") +
                               "1800 press a\n1830 release a\n1850 press left\n1950 release left\n" +
                               Tap(2500, 300, 20) + Exit(3000);
    HeadlessRun run;
    const SnakeRun s = RunSnake(run, script, 0);
    ASSERT_FALSE(s.result.timedOut) << s.result.output;
    EXPECT_EQ(s.result.status, 0) << s.result.output;
    ASSERT_LT(s.firstGameFrame, s.frames.size());
    ASSERT_LT(s.endScreen, s.frames.size()) << "the game did not end";
    // 50 ms after the start: about three passes, then one more at most.
    EXPECT_LE(s.endScreen - s.firstGameFrame, 6u);
    // Back in the menu, its very first frame is the menu on its own
    // background, not its pictures over the game's last screen.
    ASSERT_LT(s.endScreen + 1, s.frames.size());
    EXPECT_TRUE(SnakeSelectedMenu().Matches(run.Frame(s.frames[s.endScreen + 1])));
    EXPECT_TRUE(SnakeSelectedMenu().Matches(run.Frame(s.frames.back())));
}

// The tap on the menu's picture that starts the game is still down when the
// game begins: it steers nothing, and the head runs right along the top
// edge (one pixel a pass) until the finger has been let go and touches again.
TEST(Snake, TouchHeldOverFromTheMenuSteersNothing) {
    const std::string script = Tap(1000, 160, 120) + "1400 touch 60 200\n2400 lift\n" + Exit(2600);
    HeadlessRun run;
    const SnakeRun s = RunSnake(run, script, 0);
    ASSERT_FALSE(s.result.timedOut) << s.result.output;
    EXPECT_EQ(s.result.status, 0) << s.result.output;
    ASSERT_LT(s.firstGameFrame + 40, s.frames.size()) << "the game never ran 40 passes";
    Picture headAt40 = BlankPicture(13, 11);
    headAt40.Paste(BmpPicture("r4.bmp"), 1, 0);
    EXPECT_TRUE(ShowsAt(run.Frame(s.frames[s.firstGameFrame + 40]), headAt40, 39, 0));
}

}  // namespace
