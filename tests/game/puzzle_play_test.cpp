// The sliding-tile puzzle played from the menu, headless, with a fixed seed:
// the test works out the shuffle from the seed and answers it move by move.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/isaac.h"
#include "support/child_process.h"
#include "support/game_copy.h"
#include "support/engine_state.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSeed = 12345;
constexpr int32_t kCell = 60;
constexpr int32_t kStepMs = 100;

// The runtime's draws: one generator pass each, a whole number 0..n.
class Draws {
public:
    explicit Draws(uint32_t seed) { IsaacSeed(state_, seed); }
    uint32_t Next(uint32_t n) { return IsaacGenerate(state_) % (n + 1); }

private:
    IsaacState state_{};
};

struct Move {
    int32_t dr, dc;  // where the gap goes
};

// The board: the tile in each cell; tile 15 travels with the gap.
struct Board {
    std::array<int32_t, 16> cell{};
    int32_t gapRow = 3, gapColumn = 3;
    Board() {
        for (int32_t i = 0; i < 16; ++i) cell[static_cast<size_t>(i)] = i;
    }
    bool Apply(Move m) {
        const int32_t r = gapRow + m.dr, c = gapColumn + m.dc;
        if (r < 0 || r > 3 || c < 0 || c > 3) return false;
        std::swap(cell[static_cast<size_t>(gapRow * 4 + gapColumn)], cell[static_cast<size_t>(r * 4 + c)]);
        gapRow = r;
        gapColumn = c;
        return true;
    }
};

struct Shuffle {
    Board board;              // as the shuffle leaves it
    std::vector<Move> undo;  // the moves that put it right
};

// 1001 shuffle steps: direction 0 sends the gap right, 1 left, 2 down, 3 up
// (the tile beside it comes the other way). The moves that undo them skip
// pairs that cancel each other.
Shuffle Solution(Draws& draws) {
    const Move byDirection[] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    Board board;
    std::vector<Move> made;
    for (int32_t i = 0; i < 1001; ++i) {
        const Move m = byDirection[draws.Next(3)];
        if (!board.Apply(m)) continue;
        if (!made.empty() && made.back().dr == -m.dr && made.back().dc == -m.dc) {
            made.pop_back();
        } else {
            made.push_back(m);
        }
    }
    Shuffle result{board, {}};
    for (auto it = made.rbegin(); it != made.rend(); ++it) result.undo.push_back({-it->dr, -it->dc});
    return result;
}

// The stick direction that sends the gap m's way: in the normal sense the
// stick moves a tile into the gap, after a fire press the other way.
std::string StickFor(Move m, bool mirrored) {
    std::string name = m.dc == 1 ? "left" : m.dc == -1 ? "right" : m.dr == 1 ? "up" : "down";
    if (mirrored) name = name == "left" ? "right" : name == "right" ? "left" : name == "up" ? "down" : "up";
    return name;
}

struct Script {
    std::string text;
    int32_t t = 0;
    void Tap(int32_t x, int32_t y) {
        text += std::to_string(t) + " touch " + std::to_string(x) + " " + std::to_string(y) + "\n";
        text += std::to_string(t + 50) + " lift\n";
        t += kStepMs;
    }
    void Press(const std::string& button) {
        text += std::to_string(t) + " press " + button + "\n";
        text += std::to_string(t + 50) + " release " + button + "\n";
        t += kStepMs;
    }
};

// From the menu: the first four moves by taps on the tile beside the gap,
// then a fire press, one move with the stick mirrored, a second fire press,
// the rest with the stick. Returns the board after the four taps, shown at
// rest for a while.
Board PlayOnePuzzle(Script& s, const Shuffle& shuffle) {
    const std::vector<Move>& moves = shuffle.undo;
    s.Tap(100, 80);  // the puzzle's picture in the menu
    s.t += 2000;     // the look at the whole picture
    Board board = shuffle.board;
    size_t i = 0;
    for (; i < moves.size() && i < 4; ++i) {
        board.Apply(moves[i]);
        s.Tap(board.gapColumn * kCell + kCell / 2, board.gapRow * kCell + kCell / 2);
    }
    const Board afterTaps = board;
    s.t += 1500;
    if (i < moves.size()) {
        s.Press("a");
        // Mirrored, a tap moves the tile opposite the touched one: taps at
        // the corners and on the panel right of the board move nothing
        // unless they touch a tile beside the gap.
        const int32_t edges[][2] = {{0, 0}, {319, 0}, {0, 239}, {319, 239}, {239, 239}, {240, board.gapRow * kCell + 1}};
        for (const auto& e : edges) {
            const int32_t c = e[0] / kCell, r = e[1] / kCell;
            const bool beside = c < 4 && std::abs(c - board.gapColumn) + std::abs(r - board.gapRow) == 1;
            if (!beside) s.Tap(e[0], e[1]);
        }
        s.Press(StickFor(moves[i++], true));
        s.Press("a");
    }
    for (; i < moves.size(); ++i) s.Press(StickFor(moves[i], false));
    s.t += 1500;
    s.Tap(160, 120);  // leaves the end screen
    s.t += 500;
    return afterTaps;
}

class PuzzlePlay : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        run_.SetEnvironment("PRESS_SEED", std::to_string(kSeed));
        program_ = CopyGame(PRESSORAMA_PATH, run_.Directory() / "game");
        sliders_ = AssetPicture(run_.Directory() / "game", "sliders.png");
        font_ = AssetPicture(run_.Directory() / "game", "ssmalfont.png");
        box_ = AssetPicture(run_.Directory() / "game", "box2.png");
        ASSERT_EQ(sliders_.width, 320u);
        ASSERT_EQ(font_.width, 128u);
        ASSERT_EQ(box_.width, 100u);
    }
    // A 240 x 240 test picture: every 4 x 4 block its own exact RGB565 colour.
    static uint16_t Source(int32_t x, int32_t y) {
        return Rgb565(static_cast<uint32_t>(x / 8 * 8), static_cast<uint32_t>(y / 4 * 4),
                      static_cast<uint32_t>((x / 4 + y / 4) % 32 * 8));
    }
    void WriteTestPicture() {
        std::vector<uint8_t> rgb;
        for (int32_t y = 0; y < 240; ++y) {
            for (int32_t x = 0; x < 240; ++x) {
                rgb.push_back(static_cast<uint8_t>(x / 8 * 8));
                rgb.push_back(static_cast<uint8_t>(y / 4 * 4));
                rgb.push_back(static_cast<uint8_t>((x / 4 + y / 4) % 32 * 8));
            }
        }
        fs::create_directories(run_.Directory() / "game" / "Pics");
        ASSERT_TRUE(WritePng(run_.Directory() / "game" / "Pics" / "test.png", 240, 240, rgb));
    }
    // Every cell centre shows its tile's home centre in the picture (black
    // without one), the gap the game screen's background.
    bool ShowsBoard(const std::vector<uint16_t>& f, const Board& b, bool picture) const {
        for (int32_t c = 0; c < 16; ++c) {
            const int32_t x = c % 4 * kCell + kCell / 2, y = c / 4 * kCell + kCell / 2;
            const int32_t tile = b.cell[static_cast<size_t>(c)];
            uint16_t expected = sliders_.At(x, y);
            if (tile != 15) expected = picture ? Source(tile % 4 * kCell + kCell / 2, tile / 4 * kCell + kCell / 2) : 0;
            if (f[static_cast<size_t>(y * 320 + x)] != expected) return false;
        }
        return true;
    }
    // The end screen: the box under the time and no tiles.
    bool IsEndScreen(const std::vector<uint16_t>& f) const {
        for (int32_t x = 0; x < 100; ++x) {
            const uint16_t p = box_.At(x, 0);
            if (p != Rgb565(255, 0, 128) && f[static_cast<size_t>(110 * 320 + 70 + x)] != p) return false;
        }
        return f[30 * 320 + 30] == sliders_.At(30, 30) && f[150 * 320 + 150] == sliders_.At(150, 150);
    }
    // Frames in which a puzzle's clock first shows, at 0:00: those after the
    // frame of the cut picture (the grid line at 59 over it, no clock yet).
    std::vector<uint64_t> FirstClockFrames() const {
        std::vector<uint64_t> found;
        for (const uint64_t n : run_.FrameNumbers()) {
            const std::vector<uint16_t> f = run_.Frame(n);
            const std::vector<uint16_t> before = run_.Frame(n - 1);
            if (f.empty() || before.empty()) continue;
            if (before[30 * 320 + 59] == 0 && before[59 * 320 + 30] == 0 &&
                !ShowsText(before, font_, sliders_, "0:00", 256, 34) && ShowsText(f, font_, sliders_, "0:00", 256, 34)) {
                found.push_back(n);
            }
        }
        return found;
    }

    HeadlessRun run_;
    fs::path program_;
    Picture sliders_, font_, box_;
};

// The shuffle answered move by move reaches the end screen; after the first
// taps the tiles sit in the cells the moves put them in; back in the menu.
TEST_F(PuzzlePlay, SolvedFromTheSeedReachesTheEndScreen) {
    WriteTestPicture();
    Draws draws(kSeed);
    const Shuffle shuffle = Solution(draws);
    ASSERT_GT(shuffle.undo.size(), 6u);
    Script s;
    s.t = 200;  // the title screen is up (a touch from before it must be let go first)
    s.Tap(160, 120);
    s.t = 400;
    const Board afterTaps = PlayOnePuzzle(s, shuffle);
    s.text += std::to_string(s.t) + " press exit\n";
    run_.SetInputScript(s.text);
    const ChildResult r = run_.Run(program_.string(), {}, 300.0);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;

    bool atRest = false, ended = false, menuAfter = false;
    const Picture menuPicture = AssetPicture(run_.Directory() / "game", "slpic.png");
    for (const uint64_t n : run_.FrameNumbers()) {
        const std::vector<uint16_t> f = run_.Frame(n);
        if (!ended && ShowsBoard(f, afterTaps, true)) atRest = true;
        if (atRest && IsEndScreen(f)) ended = true;
        if (ended && f[40 * 320 + 40] == menuPicture.At(4, 4)) menuAfter = true;
    }
    EXPECT_TRUE(atRest) << "no frame shows the board after the taps";
    EXPECT_TRUE(ended) << "no end screen";
    EXPECT_TRUE(menuAfter) << "no menu after the end screen";
    const std::vector<uint64_t> clocks = FirstClockFrames();
    ASSERT_EQ(clocks.size(), 1u);
    // The first look at the cut picture: the game screen's panel beside it,
    // nothing the menu left there.
    const std::vector<uint16_t> cut = run_.Frame(clocks[0] - 1);
    size_t panel = 0;
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 240; x < 320; ++x) panel += cut[y * 320 + x] == sliders_.At(x, y) ? 1 : 0;
    }
    EXPECT_EQ(panel, 80u * 240u);
}

// "Pics" as a link to a folder elsewhere works as the folder would: the
// puzzle cuts its picture, and the game screen's background, which lies
// beside the program, is found after it.
TEST_F(PuzzlePlay, PicsAsALinkWorksAsTheFolder) {
    WriteTestPicture();
    const fs::path pics = run_.Directory() / "game" / "Pics", elsewhere = run_.Directory() / "pictures";
    fs::rename(pics, elsewhere);
    fs::create_directory_symlink(elsewhere, pics);
    Script s;
    s.t = 200;
    s.Tap(160, 120);
    s.t = 400;
    s.Tap(100, 80);  // the puzzle's picture in the menu
    s.text += std::to_string(s.t + 3000) + " press exit\n";
    run_.SetInputScript(s.text);
    const ChildResult r = run_.Run(program_.string(), {}, 60.0);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;

    const std::vector<uint64_t> clocks = FirstClockFrames();
    ASSERT_EQ(clocks.size(), 1u) << r.output;
    const std::vector<uint16_t> cut = run_.Frame(clocks[0] - 1);
    for (int32_t c = 0; c < 16; ++c) {
        const int32_t x = c % 4 * kCell + kCell / 2, y = c / 4 * kCell + kCell / 2;
        EXPECT_EQ(cut[static_cast<size_t>(y * 320 + x)], Source(x, y)) << "cell " << c;
    }
}

// Without a "Pics" folder the board is cut from a black screen, the game
// plays to its end, stays in the program's folder, and a second puzzle in the
// same run starts its clock from 0:00 again.
TEST_F(PuzzlePlay, WithoutPicturesPlaysBlackTwiceClockFromZero) {
    Draws draws(kSeed);
    const Shuffle first = Solution(draws);
    const Shuffle second = Solution(draws);
    Script s;
    s.t = 200;
    s.Tap(160, 120);
    s.t = 400;
    const Board firstAfterTaps = PlayOnePuzzle(s, first);
    PlayOnePuzzle(s, second);
    s.text += std::to_string(s.t) + " press exit\n";
    run_.SetInputScript(s.text);
    const ChildResult r = run_.Run(program_.string(), {}, 300.0);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("chdir(\"Pics\") = 0"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("chdir(\"..\")"), std::string::npos) << r.output;

    int32_t ends = 0;
    bool blackBoard = false;
    for (const uint64_t n : run_.FrameNumbers()) {
        const std::vector<uint16_t> f = run_.Frame(n);
        if (ShowsBoard(f, firstAfterTaps, false)) blackBoard = true;
        if (IsEndScreen(f)) ++ends;
    }
    EXPECT_TRUE(blackBoard);
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(FirstClockFrames().size(), 2u);
}

// The tap or fire press that starts the puzzle, held on well into it: the
// shuffle and the play ignore it until it is let go, so the run shows the
// same frames as one where it was let go at once. A stick press after the
// release moves the same tile in both, so the controls are not reversed.
TEST(PuzzleHeldPress, ShufflesAndPlaysAsWithoutTheHold) {
    const struct {
        const char* what;
        std::string start;  // "%" stands for how long the press is held
    } presses[] = {
        {"touch", "1500 touch 90 80\n%lift\n"},
        {"fire", "1500 press a\n%release a\n"},
    };
    for (const auto& p : presses) {
        std::vector<uint64_t> frames[2];  // a hash of each frame's pixels
        for (const uint32_t releaseMs : {1600u, 2600u}) {
            std::string start = p.start;
            start.replace(start.find('%'), 1, std::to_string(releaseMs) + " ");
            HeadlessRun run;
            run.SetEnvironment("PRESS_SEED", "1");
            run.SetInputScript("500 touch 160 120\n600 lift\n" + start + Press(3500, "left") + Exit(4500));
            const ChildResult r = run.Run(PRESSORAMA_PATH, {}, 120.0);
            ASSERT_FALSE(r.timedOut) << p.what << ": " << r.output;
            ASSERT_EQ(r.status, 0) << p.what << ": " << r.output;
            for (const uint64_t n : run.FrameNumbers()) {
                uint64_t h = 14695981039346656037ull;
                for (const uint16_t pixel : run.Frame(n)) h = (h ^ pixel) * 1099511628211ull;
                frames[releaseMs == 2600u ? 1 : 0].push_back(h);
            }
        }
        ASSERT_EQ(frames[0].size(), frames[1].size()) << p.what;
        size_t differing = 0;
        for (size_t i = 0; i < frames[0].size(); ++i) differing += frames[0][i] != frames[1][i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << p.what;
        EXPECT_GT(frames[0].size(), 200u) << p.what << ": the puzzle is played";
    }
}

}  // namespace
