// The chain-reaction game played from the menu, headless, with a fixed seed
// and a tap every second at one place: the first level's outcome is worked
// out from the seed and the frame of the tap, the rest of the game is read
// off the level and result screens and checked against the level rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/isaac.h"
#include "support/child_process.h"
#include "support/game_copy.h"
#include "support/engine_state.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kTapX = 200, kTapY = 80;  // inside the game's picture in the menu
constexpr int32_t kTargets[] = {1, 2, 3, 5, 7, 10, 15, 21, 27, 33, 44, 55};

class Draws {
public:
    explicit Draws(uint32_t seed) { IsaacSeed(state_, seed); }
    double Next(double n) { return static_cast<double>(IsaacGenerate(state_) % (static_cast<uint32_t>(n) + 1)); }

private:
    IsaacState state_{};
};

// Level 1 (5 balls) with the player's tap seen in pass tapPass (from 1):
// the balls caught.
int32_t CaughtInFirstLevel(uint32_t seed, int32_t tapPass) {
    struct B {
        double x, dx, y, dy;
        bool alive;
    };
    struct E {
        double x, y, age;
        bool active;
    };
    Draws draws(seed);
    std::vector<B> balls;
    for (int32_t i = 0; i < 5; ++i) {
        B b{draws.Next(310), 0, 0, 0, true};
        b.y = draws.Next(230);
        while (std::fabs(b.dx + b.dy) < 0.25) {
            b.dx = (draws.Next(21) - 10.5) / 22;
            b.dy = (draws.Next(21) - 10.5) / 22;
        }
        draws.Next(6);
        balls.push_back(b);
    }
    std::vector<E> ex;
    size_t first = 0;
    int32_t quiet = 0;
    for (int32_t pass = 1; pass < 100000; ++pass) {
        for (size_t j = first; j < ex.size(); ++j) {
            if (!ex[j].active) continue;
            const double t = ex[j].age / 120, w = t < 1.5 ? 1.5 - t : 0, zoom = 1.5 - w * w;
            const double reach = 15 * zoom + 5;
            for (B& b : balls) {
                const double ox = std::trunc(ex[j].x) - std::trunc(b.x) + 10, oy = std::trunc(ex[j].y) - std::trunc(b.y) + 10;
                if (b.alive && -reach < ox && ox < reach && -reach < oy && oy < reach) {
                    b.alive = false;
                    draws.Next(5);
                    ex.push_back({b.x - 10, b.y - 10, 10, true});
                }
            }
        }
        for (B& b : balls) {
            b.x += b.dx;
            b.y += b.dy;
            if (!(b.x > 0 && b.x < 310)) b.dx = -b.dx;
            if (!(b.y > 0 && b.y < 230)) b.dy = -b.dy;
        }
        for (size_t j = first; j < ex.size(); ++j) {
            if (ex[j].active && ++ex[j].age > 210) {
                ex[j].active = false;
                ++first;
            }
        }
        if (pass == tapPass) {
            draws.Next(5);
            ex.push_back({kTapX - 15.0, kTapY - 15.0, 10, true});
        }
        if (first > 0 && first == ex.size() && ++quiet > 60) break;
    }
    return static_cast<int32_t>(ex.size()) - 1;
}

// A seed whose first level is won by a tap at the tap point whenever in the
// first few seconds it comes.
uint32_t WinningSeed() {
    for (uint32_t seed = 1; seed < 1000; ++seed) {
        bool wins = true;
        for (int32_t pass = 20; pass <= 120 && wins; ++pass) wins = CaughtInFirstLevel(seed, pass) >= 1;
        if (wins) return seed;
    }
    return 0;
}

struct Screen {
    enum Kind { kLevel, kResult, kGameOver } kind;
    uint64_t frame;
    int32_t number;  // level number, balls caught or score
};

class ChainPlay : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        program_ = CopyGame(PRESSORAMA_PATH, run_.Directory() / "game");
        backdrop_ = AssetPicture(run_.Directory() / "game", "burstglow.png");
        font_ = AssetPicture(run_.Directory() / "game", "gsmalfont.png");
        ASSERT_EQ(backdrop_.width, 320u);
        ASSERT_EQ(font_.width, 128u);
    }
    bool Text(const std::vector<uint16_t>& f, const std::string& text, int32_t x, int32_t y) const {
        return ShowsText(f, font_, backdrop_, text, x, y);
    }
    // The level, result and final screens in the order shown; level is the
    // level number the result screens belong to.
    std::vector<Screen> Screens() const {
        std::vector<Screen> screens;
        int32_t level = 0;
        for (const uint64_t n : run_.FrameNumbers()) {
            const std::vector<uint16_t> f = run_.Frame(n);
            if (f[2 * 320 + 2] != backdrop_.At(2, 2) || f[237 * 320 + 317] != backdrop_.At(317, 237)) continue;
            if (Text(f, "Game over", 122, 85)) {
                for (int32_t score = 0; score <= 400; ++score) {
                    if (Text(f, "Score:" + std::to_string(score) + " ", 122, 94)) screens.push_back({Screen::kGameOver, n, score});
                }
                continue;
            }
            bool found = false;
            for (int32_t l = 1; l <= 12 && !found; ++l) {
                if (Text(f, "Level " + std::to_string(l) + " ", 127, 85)) {
                    found = true;
                    level = l;
                    EXPECT_TRUE(Text(f, "target:" + std::to_string(kTargets[l - 1]) + "/" + std::to_string(5 * l) + " ", 108, 94));
                    screens.push_back({Screen::kLevel, n, l});
                }
            }
            for (int32_t k = 0; k <= 60 && !found && level > 0; ++k) {
                if (Text(f, "Result:" + std::to_string(k) + "/" + std::to_string(kTargets[level - 1]) + " ", 108, 90)) {
                    found = true;
                    screens.push_back({Screen::kResult, n, k});
                }
            }
            EXPECT_TRUE(found) << "frame " << n << " is no screen of the game";
        }
        return screens;
    }

    // Runs the program into the chain game, whose first level's screen
    // comes up with the fire press that started it still held, and ends it
    // a second later: the last frame shown (blank when none), and in output
    // what the program printed.
    std::vector<uint16_t> StartGameAndStop(std::string& output) {
        fs::remove_all(run_.Directory() / "frames");
        run_.SetInputScript("200 touch 160 120\n250 lift\n600 press right\n700 release right\n"
                            "1000 press a\n1300 release a\n2500 press exit\n");
        const ChildResult r = run_.Run(program_.string(), {}, 60.0);
        EXPECT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        output = r.output;
        const std::vector<uint64_t> frames = run_.FrameNumbers();
        EXPECT_FALSE(frames.empty());
        return frames.empty() ? std::vector<uint16_t>(320 * 240) : run_.Frame(frames.back());
    }

    HeadlessRun run_;
    fs::path program_;
    Picture backdrop_, font_;
};

// The fire press that starts the game is still held when the first level's
// screen comes up: the screen stays, letting go does not leave it, and
// without a new tap or press it is the last frame shown.
TEST_F(ChainPlay, LevelScreenWaitsForANewTap) {
    std::string output;
    EXPECT_TRUE(Text(StartGameAndStop(output), "Level 1 ", 127, 85));
}

// The start settings choose the first level from the environment; a value
// out of range is reported and the game starts at level 1.
TEST_F(ChainPlay, StartsAtTheLevelTheStartSettingsName) {
    const struct {
        const char* env;
        const char* level;
        const char* report;
    } cases[] = {
        {"12", "Level 12 ", ""},
        {"13", "Level 1 ", "PRESS_CHAIN_LEVEL=13 ignored: expected a number from 1 to 12\n"},
    };
    for (const auto& c : cases) {
        run_.SetEnvironment("PRESS_CHAIN_LEVEL", c.env);
        std::string output;
        EXPECT_TRUE(Text(StartGameAndStop(output), c.level, 127, 85)) << c.env;
        EXPECT_NE(output.find(c.report), std::string::npos) << output;
    }
}

// The counter ("k/1" at 140, 230, in the default font) reads on every
// backdrop of the level: black, then each grey of the brightening up to
// light grey. Every pixel of a glyph that shows on black (some channel at
// 96 or more) differs from each backdrop by 96 or more in some channel.
TEST_F(ChainPlay, CounterReadsOnEveryBackdrop) {
    const Picture font = AssetBmpPicture(run_.Directory() / "game", "smalfont.bmp");
    ASSERT_EQ(font.width, 128u);
    // Seed 3: the tap at 1765 ms sets off a chain that reaches the target at
    // about 2.8 s; the backdrop is light grey from about 3.2 s.
    run_.SetEnvironment("PRESS_SEED", "3");
    run_.SetInputScript("200 touch 160 120\n250 lift\n900 touch 200 80\n1000 lift\n1050 press a\n1070 release a\n"
                        "1765 touch 200 80\n1865 lift\n4000 press exit\n");
    const ChildResult r = run_.Run(program_.string(), {}, 60.0);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    auto channels = [](uint16_t p) {
        return std::array<int32_t, 3>{(p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3};
    };
    auto differ = [&](uint16_t a, uint16_t b) {
        const auto x = channels(a), y = channels(b);
        return std::max({std::abs(x[0] - y[0]), std::abs(x[1] - y[1]), std::abs(x[2] - y[2])}) >= 96;
    };
    auto grey = [](uint32_t level) { return static_cast<uint16_t>((level >> 3) << 11 | (level >> 2) << 5 | level >> 3); };
    std::set<uint16_t> backdrops;
    for (const uint64_t n : run_.FrameNumbers()) {
        const std::vector<uint16_t> f = run_.Frame(n);
        // The backdrop: the counter's first cell's last column, which no
        // glyph reaches, when nothing lies over it.
        const uint16_t backdrop = f[230 * 320 + 147];
        if (backdrop != grey(static_cast<uint32_t>(channels(backdrop)[1]))) continue;
        bool uniform = true;
        for (int32_t y = 230; y < 238; ++y) uniform &= f[static_cast<size_t>(y * 320 + 147)] == backdrop;
        if (!uniform) continue;
        Picture ground = BlankPicture();
        std::fill(ground.pixels.begin(), ground.pixels.end(), backdrop);
        for (int32_t caught = 0; caught <= 5; ++caught) {
            const std::string text = std::to_string(caught) + "/1";
            if (!ShowsText(f, font, ground, text, 140, 230)) continue;
            backdrops.insert(backdrop);
            for (size_t i = 0; i < text.size(); ++i) {
                const int32_t code = static_cast<unsigned char>(text[i]);
                for (int32_t gy = 0; gy < 8; ++gy) {
                    for (int32_t gx = 0; gx < 8; ++gx) {
                        const uint16_t glyph = font.At(static_cast<uint32_t>(code % 16 * 8 + gx), static_cast<uint32_t>(code / 16 * 8 + gy));
                        if (glyph != 0 && differ(glyph, 0)) {
                            EXPECT_TRUE(differ(glyph, backdrop)) << "frame " << n << ", '" << text[i] << "' at " << gx
                                                                 << ", " << gy << " on grey " << channels(backdrop)[0];
                        }
                    }
                }
            }
        }
    }
    // Black, light grey and most of the greys between were seen.
    EXPECT_EQ(backdrops.count(0), 1u);
    EXPECT_GE(channels(*backdrops.rbegin())[1], 232);
    EXPECT_GE(backdrops.size(), 20u);
}

TEST_F(ChainPlay, LevelsFollowTheTargetsAndEachGameScoresFromZero) {
    const uint32_t seed = WinningSeed();
    ASSERT_NE(seed, 0u);
    run_.SetEnvironment("PRESS_SEED", std::to_string(seed));
    std::string script = "200 touch 160 120\n250 lift\n";  // the title screen once it is up
    for (int32_t t = 400; t < 90000; t += 1000) {
        script += std::to_string(t) + " touch " + std::to_string(kTapX) + " " + std::to_string(kTapY) + "\n";
        script += std::to_string(t + 50) + " lift\n";
    }
    script += "90500 press exit\n";
    run_.SetInputScript(script);
    const ChildResult r = run_.Run(program_.string(), {}, 600.0);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;

    const std::vector<Screen> screens = Screens();
    ASSERT_GE(screens.size(), 3u);
    ASSERT_EQ(screens[0].kind, Screen::kLevel);
    ASSERT_EQ(screens[0].number, 1);
    // The level's frames follow its screen one per pass; the cursor at the
    // top-left corner goes with the player's explosion, so the tap was seen
    // in the pass before the first frame without it (from pass 2 on: the
    // cursor is drawn for the next frame).
    int32_t tapPass = 0;
    for (int32_t pass = 2; pass < 2000 && tapPass == 0; ++pass) {
        if (run_.Frame(screens[0].frame + static_cast<uint64_t>(pass))[0] == 0) tapPass = pass - 1;
    }
    ASSERT_GT(tapPass, 0);
    ASSERT_EQ(screens[1].kind, Screen::kResult);
    EXPECT_EQ(screens[1].number, CaughtInFirstLevel(seed, tapPass)) << "tap in pass " << tapPass;

    // Each result leads on while its target is reached (up to level 12);
    // the final score is the sum of the game's own results.
    int32_t level = 0, sum = 0, games = 0;
    bool won = false, lost = false;
    for (size_t i = 0; i + 1 < screens.size(); ++i) {
        const Screen& s = screens[i];
        const Screen& next = screens[i + 1];
        if (s.kind == Screen::kLevel) {
            level = s.number;
            EXPECT_EQ(next.kind, Screen::kResult);
        } else if (s.kind == Screen::kResult) {
            sum += s.number;
            const bool reached = s.number >= kTargets[level - 1];
            (reached ? won : lost) = true;
            if (reached && level < 12) {
                EXPECT_EQ(next.kind, Screen::kLevel);
                EXPECT_EQ(next.number, level + 1);
            } else {
                EXPECT_EQ(next.kind, Screen::kGameOver);
                EXPECT_EQ(next.number, sum);
            }
        } else {
            sum = 0;
            EXPECT_EQ(next.kind, Screen::kLevel);
            EXPECT_EQ(next.number, 1);
        }
    }
    EXPECT_TRUE(won);
    EXPECT_TRUE(lost);
    for (const Screen& s : screens) games += s.kind == Screen::kGameOver ? 1 : 0;
    EXPECT_GE(games, 2);
}

}  // namespace
