// The title screen and the menu as a player meets them: the built program,
// headless on virtual time, driven by input scripts, its frames compared
// with frames composed from the asset pictures at the menu's positions.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/play_through.h"

namespace {

const std::filesystem::path kAssets = PRESS_ASSETS_DIR;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The frame positions of the four cells: (column x 137 + 34, row x 101 + 34).
struct Cell {
    int32_t column, row;
};
constexpr std::array<Cell, 4> kCells = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};

// The menu with the selection on cell, composed from the asset files: the
// background, the three pictures at their places and the frame over them.
// Left-out assets are simply not drawn (an empty sprite slot draws nothing,
// a missing background leaves black).
Picture MenuFrame(Cell cell, const std::vector<std::string>& missing = {}) {
    auto has = [&](const std::string& name) { return std::find(missing.begin(), missing.end(), name) == missing.end(); };
    Picture menu = has("prbg.png") ? AssetPicture(kAssets, "prbg.png") : BlankPicture();
    const struct {
        const char* name;
        int32_t x, y;
    } pictures[] = {{"slpic.png", 36, 36}, {"bgpic.png", 173, 36}, {"snpic.png", 36, 137}};
    for (const auto& p : pictures) {
        if (has(p.name)) menu.Paste(AssetPicture(kAssets, p.name), p.x, p.y);
    }
    if (has("prsel.png")) menu.Paste(AssetPicture(kAssets, "prsel.png"), cell.column * 137 + 34, cell.row * 101 + 34);
    return menu;
}

// For each frame captured: the index of the cell whose menu it shows
// exactly, or -1 when it shows none.
std::vector<int32_t> MenuCellsShown(const HeadlessRun& run, const std::vector<std::string>& missing = {}) {
    std::array<Picture, 4> menus;
    for (size_t i = 0; i < kCells.size(); ++i) menus[i] = MenuFrame(kCells[i], missing);
    std::vector<int32_t> shown;
    for (const uint64_t n : run.FrameNumbers()) {
        const std::vector<uint16_t> frame = run.Frame(n);
        int32_t which = -1;
        for (size_t i = 0; i < menus.size(); ++i) {
            if (menus[i].Matches(frame)) which = static_cast<int32_t>(i);
        }
        shown.push_back(which);
    }
    return shown;
}

// Consecutive repeats and non-menu frames dropped.
std::vector<int32_t> Changes(const std::vector<int32_t>& shown) {
    std::vector<int32_t> changes;
    for (const int32_t s : shown) {
        if (s >= 0 && (changes.empty() || changes.back() != s)) changes.push_back(s);
    }
    return changes;
}

TEST(Menu, TitleUntilTapThenMenuWithTheFirstGameSelected) {
    HeadlessRun run;
    run.SetInputScript(Tap(1000, 160, 120) + Exit(1600));
    const ChildResult r = run.Run(PRESSORAMA_PATH);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;

    const Picture title = AssetPicture(kAssets, "banner.png");
    ASSERT_EQ(title.width, 320u);
    const std::vector<uint64_t> frames = run.FrameNumbers();
    const std::vector<int32_t> shown = MenuCellsShown(run);
    size_t firstTitle = frames.size(), firstMenu = frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
        if (firstTitle == frames.size() && title.Matches(run.Frame(frames[i]))) firstTitle = i;
        if (firstMenu == frames.size() && shown[i] >= 0) firstMenu = i;
    }
    ASSERT_LT(firstTitle, frames.size()) << "no frame shows the title";
    ASSERT_LT(firstMenu, frames.size()) << "no frame shows the menu";
    EXPECT_LT(firstTitle, firstMenu);
    // The title is presented once and stays until the tap; then every frame
    // is the menu, the selection on the puzzle.
    for (size_t i = firstMenu; i < frames.size(); ++i) EXPECT_EQ(shown[i], 0) << "frame " << frames[i];
}

// Each stick direction toggles its coordinate once per press, whichever way
// it points; fire on the empty cell starts nothing; the exit combination
// ends the program from the menu.
TEST(Menu, StickMovesTheFrameToEachCellOncePerPress) {
    HeadlessRun run;
    run.SetInputScript(Tap(1000, 160, 120) +
                       Press(1400, "right", 400) +  // held: one toggle only
                       Press(2000, "down") + Press(2400, "left") + Press(2800, "up") +
                       Press(3200, "left") +  // left from column 0 also reaches column 1
                       Press(3600, "up") +    // up from row 0 reaches row 1
                       Press(4000, "a") + Press(4400, "b") + Press(4800, "x") + Press(5200, "y") + Exit(5600));
    const ChildResult r = run.Run(PRESSORAMA_PATH);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;

    const std::vector<int32_t> shown = MenuCellsShown(run);
    // Cells by index: 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1).
    EXPECT_EQ(Changes(shown), (std::vector<int32_t>{0, 1, 3, 2, 0, 1, 3}));
    // The four fire buttons on (1, 1) start nothing: the menu goes on to the
    // end and the background is never loaded again.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 3);
    EXPECT_EQ(CountOf(r.output, "Loadbmp\n"), 2u) << r.output;
}

// Touches on the edges of the boxes (open intervals), between them and on
// the empty cell start nothing: no game runs, so the menu background is
// never loaded again and every frame shows the menu.
TEST(Menu, TouchesOutsideThePictureBoxesStartNothing) {
    HeadlessRun run;
    std::string script = Tap(1000, 160, 120);
    const int32_t touches[][2] = {{36, 80}, {156, 80}, {100, 36}, {100, 126}, {100, 137}, {100, 227},
                                  {173, 80}, {283, 80}, {200, 126}, {164, 80}, {250, 180}, {10, 10}};
    uint32_t t = 1400;
    for (const auto& p : touches) {
        script += Tap(t, p[0], p[1]);
        t += 200;
    }
    run.SetInputScript(script + Exit(t + 200));
    const ChildResult r = run.Run(PRESSORAMA_PATH);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(CountOf(r.output, "Loadbmp\n"), 2u) << r.output;
    const std::vector<int32_t> shown = MenuCellsShown(run);
    EXPECT_EQ(Changes(shown), (std::vector<int32_t>{0}));
}

// A missing asset leaves its slot empty (with the loader's message) or the
// background black, and the menu goes on.
TEST(Menu, MissingAssetsLeaveTheirPlaceEmptyAndTheMenuGoesOn) {
    const std::vector<std::string> missing = {"prbg.png", "slpic.png", "banner.png", "snsmalfont.png"};
    HeadlessRun run;
    const std::string program = run.StageProgram(PRESSORAMA_PATH, kAssets, missing);
    run.SetInputScript(Tap(1000, 160, 120) + Press(1400, "right") + Exit(1800));
    const ChildResult r = run.Run(program);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "LOADSPRITE: failed to open file: slpic.png\n")) << r.output;

    const std::vector<int32_t> shown = MenuCellsShown(run, missing);
    EXPECT_EQ(Changes(shown), (std::vector<int32_t>{0, 1}));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 1);
}

// The title screen's wait sleeps between reads: over two seconds of real
// time the program uses a small part of one core.
TEST(Menu, WaitingForATapDoesNotSpin) {
    HeadlessRun run;
    run.SetEnvironment("PRESS_CLOCK", "real");
    run.SetInputScript(Exit(2500));
    const auto start = std::chrono::steady_clock::now();
    const ChildResult r = run.Run(PRESSORAMA_PATH);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_GE(wall, 2.0);
    EXPECT_LT(r.cpuSeconds, 0.5 * wall) << "cpu " << r.cpuSeconds << " s of " << wall << " s";
}

// Headless on virtual time with nothing scripted, and a script that has run
// out (timed in milliseconds or in frames): the title screen waits for input
// that can only come from outside, and idles meanwhile instead of spinning a
// core. Start-up's own work (loading, and more of it under the sanitizers or
// an emulator) is taken out by comparing a short run with a longer one: the
// extra time is idle.
TEST(Menu, WaitingWithNothingScriptedIdlesOnVirtualTime) {
    constexpr double kShort = 1.5, kLong = 4.0;
    for (const char* script : {"", "0 release a\n", "1f release a\n"}) {
        double cpu[2] = {};
        for (int i = 0; i < 2; ++i) {
            HeadlessRun run;
            run.SetEnvironment("PRESS_CAPTURE_DIR", std::nullopt);
            run.SetInputScript(script);
            const ChildResult r = run.Run(PRESSORAMA_PATH, {}, i == 0 ? kShort : kLong);
            EXPECT_TRUE(r.timedOut) << script << r.output;
            cpu[i] = r.cpuSeconds;
        }
        // A spinning wait would use most of a core over the extra time.
        EXPECT_LT(cpu[1] - cpu[0], 0.25 * (kLong - kShort))
            << "script \"" << script << "\": cpu " << cpu[0] << " s in " << kShort << " s, " << cpu[1] << " s in " << kLong
            << " s";
    }
}

}  // namespace
