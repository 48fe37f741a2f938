#include "game/chain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/frame.h"
#include "device/input_commands.h"
#include "device/sound.h"
#include "game/game_state.h"
#include "game/games.h"
#include "game/held_presses.h"
#include "game/menu.h"
#include "game/module_state.h"
#include "game/slots.h"
#include "gfx2d/commands_2d.h"
#include "runtime/int_math.h"
#include "runtime/maths.h"
#include "runtime/string_ops.h"

double gChainFirstLevel = 0.0;
double gLevel = 0.0;
double gBallCount = 0.0;
double gLevelTarget = 0.0;
double gExplosionCount = 0.0;
double gFirstLiveExplosion = 0.0;
double gChainScore = 0.0;

void ResetChainState() {
    gChainFirstLevel = 0.0;
    gLevel = gBallCount = gLevelTarget = 0.0;
    gExplosionCount = gFirstLiveExplosion = 0.0;
    gChainScore = 0.0;
}

namespace {

constexpr double kLevels = 12.0;
constexpr double kTargets[] = {1, 2, 3, 5, 7, 10, 15, 21, 27, 33, 44, 55};
constexpr double kExplosionLifetime = 210.0;
constexpr double kQuietFramesToEnd = 60.0;
constexpr double kBackdropStep = 10.0;
constexpr double kBackdropMax = 240.0;

// The level and result screens: the text over the backdrop picture until a
// tap. The level is then played on a black background.
void ShowScreen(const DynString& first, double x1, double y1, const DynString* second, double x2, double y2) {
    Loadbmp(DynString("burstglow.png"));
    CmdSetFont(kGameFont);
    CmdPrintText(first, x1, y1);
    if (second != nullptr) CmdPrintText(*second, x2, y2);
}

void ShowLevelIntro() {
    const DynString title = ConcatCStringDouble("Level ", gLevel + 1.0);
    const DynString target =
        ConcatStringDouble(ConcatStringCString(ConcatCStringDouble("target:", gLevelTarget), "/"), gBallCount);
    ShowScreen(title, 127.0, 85.0, &target, 108.0, 94.0);
    CmdSetFont(kDefaultFont);
    CmdPresentFrame();
    CmdClearScreen();
    WaitForTap();
}

void ShowLevelResult() {
    const double caught = gExplosionCount - 1.0;
    const DynString result =
        ConcatStringDouble(ConcatStringCString(ConcatCStringDouble("Result:", caught), "/"), gLevelTarget);
    ShowScreen(result, 108.0, 90.0, nullptr, 0.0, 0.0);
    gChainScore += caught;
    CmdPresentFrame();
    CmdClearScreen();
    WaitForTap();
}

void ShowGameOver() {
    const DynString score = ConcatCStringDouble("Score:", gChainScore);
    ShowScreen(DynString("Game over"), 122.0, 85.0, &score, 122.0, 94.0);
    CmdPresentFrame();
    CmdClearScreen();
    WaitForTap();
}

void PlaceBalls() {
    gBalls.Dimension(gBallCount);
    for (gLoopIndex = 0.0; gLoopIndex <= gBallCount - 1.0; gLoopIndex += 1.0) {
        Ball& ball = At(gBalls, gLoopIndex);
        ball.x = CmdRandom(310.0);
        ball.y = CmdRandom(230.0);
        // Tests the sum, not the speed: some balls drift slowly diagonally.
        while (CmdAbs(ball.dx + ball.dy) < 0.25) {
            ball.dx = (CmdRandom(21.0) - 10.5) / 22.0;
            ball.dy = (CmdRandom(21.0) - 10.5) / 22.0;
        }
        ball.sprite = CmdRandom(kBallSpriteCount - 1.0) + kBallSpriteFirst;
    }
}

}  // namespace

// Every ball explodes at most once, so the records (one per ball plus the
// player's) never run out; the test keeps it so whatever happens.
void SetOffExplosion(double x, double y) {
    if (gExplosionCount > gBallCount) return;
    Explosion& e = At(gExplosions, gExplosionCount);
    e.x = x;
    e.y = y;
    e.sprite = CmdRandom(kExplosionSpriteCount - 1.0) + kExplosionSpriteFirst;
    e.active = 1.0;
    gExplosionCount += 1.0;
}

namespace {

// The passes of a game loop "for (i = 0.0; i <= last; i += 1.0)": its
// counter only takes whole values.
int32_t PassesUpTo(double last) { return last >= 0.0 ? intmath::ToInt32(std::floor(last)) + 1 : 0; }

// A truth value is 1.0 or not, and 1.0 has one bit pattern: the test needs
// no floating-point routine on the handheld, which has no FPU.
bool IsTrue(double value) { return std::bit_cast<uint64_t>(value) == std::bit_cast<uint64_t>(1.0); }

// Once the target is reached the screen brightens toward light grey: the
// quad goes into the fresh back buffer, behind the next frame.
void DrawBackdrop(double& grey) {
    if (gExplosionCount <= gLevelTarget) return;
    grey = std::min(grey + kBackdropStep, kBackdropMax);
    const double colour = grey + 256.0 * grey + 65536.0 * grey;
    CmdBeginPolygon(-1.0);
    CmdAddPolygonVertex(0.0, 0.0, 0.0, 0.0, colour);
    CmdAddPolygonVertex(0.0, 240.0, 0.0, 0.0, colour);
    CmdAddPolygonVertex(320.0, 240.0, 0.0, 0.0, colour);
    CmdAddPolygonVertex(320.0, 0.0, 0.0, 0.0, colour);
    CmdEndPolygon();
}

void MoveCursor(double& cx, double& cy) {
    if (KeyDown(kKeyDown)) cy = std::min(cy + 3.0, 235.0);
    if (KeyDown(kKeyUp)) cy = std::max(cy - 3.0, 5.0);
    if (KeyDown(kKeyRight)) cx = std::min(cx + 3.0, 315.0);
    if (KeyDown(kKeyLeft)) cx = std::max(cx - 3.0, 5.0);
}

}  // namespace

void DrawExplosionsAndCatch() {
    // The game's arithmetic in whole numbers where it is whole: positions
    // lie on or near the screen, so their truncations fit 32 bits and the
    // offsets are the whole numbers the doubles would hold; for a whole
    // offset o, -reach < o < reach exactly when |o| < ceil(reach). Balls
    // neither move nor come alive while the explosions are tested: the live
    // ones and their truncated positions are listed once, in order, when
    // the first live explosion needs them, and a ball caught leaves the list.
    struct LiveBall {
        Ball* ball;
        int32_t x, y;
    };
    static std::vector<LiveBall> live;
    const int32_t balls = PassesUpTo(gBallCount - 1.0);
    bool listed = false;
    // Explosions are counted in whole numbers; catches add to the count.
    int32_t k = intmath::ToInt32(gFirstLiveExplosion);
    for (int32_t count = intmath::ToInt32(gExplosionCount); k <= count - 1;
         ++k, count = intmath::ToInt32(gExplosionCount)) {
        Explosion& e = *gExplosions.ElementAt(k);
        if (!IsTrue(e.active)) continue;
        const double t = e.age / 120.0;
        const double w = t < 1.5 ? 1.5 - t : 0.0;
        const double zoom = 1.5 - w * w;
        CmdDrawSpriteZoomed(e.sprite, e.x, e.y, zoom, zoom);
        if (!listed) {
            live.clear();
            for (int32_t i = 0; i < balls; ++i) {
                Ball& ball = *gBalls.ElementAt(i);
                if (IsTrue(ball.alive)) live.push_back({&ball, intmath::ToInt32(ball.x), intmath::ToInt32(ball.y)});
            }
            listed = true;
        }
        const int64_t ex = int64_t{intmath::ToInt32(e.x)} + 10, ey = int64_t{intmath::ToInt32(e.y)} + 10;
        const int64_t reach = intmath::ToInt32(std::ceil(15.0 * zoom + 5.0));
        bool caught = false;
        for (LiveBall& b : live) {
            if (std::abs(ex - b.x) < reach && std::abs(ey - b.y) < reach) {
                b.ball->alive = 0.0;
                SetOffExplosion(b.ball->x - 10.0, b.ball->y - 10.0);
                b.ball = nullptr;
                caught = true;
            }
        }
        if (caught) std::erase_if(live, [](const LiveBall& b) { return b.ball == nullptr; });
        gInnerLoopIndex = balls;  // where the game's counters end
    }
    gLoopIndex = k;
}

void PlayChain() {
    LoadSlots(SlotGroup::kChain);
    gLevelTargets.DimensionFromList(12, kTargets);
    gLevel = gChainFirstLevel;
    gExplosionCount = 0.0;
    gLevelTarget = -10.0;
    // Every game's score starts from nothing.
    gChainScore = 0.0;
    do {
        gExplosionCount = 0.0;
        gLevelTarget = At(gLevelTargets, gLevel);
        gBallCount = (gLevel + 1.0) * 5.0;
        ShowLevelIntro();
        PlayChainLevel();
        ShowLevelResult();
        gLevel += 1.0;
        if (gLevel == kLevels) break;
    } while (gExplosionCount - 1.0 >= gLevelTarget);
    ShowGameOver();
}

void PlayChainLevel() {
    PlaceBalls();
    gExplosions.Dimension(gBallCount + 1.0);
    gFirstLiveExplosion = 0.0;
    gExplosionCount = 0.0;
    PLAYMUSIC(DynString("burstglow.mp3"));
    IgnoreHeldPresses();
    double cx = 0.0, cy = 0.0, grey = 0.0, quietFrames = 0.0;
    for (;;) {
        const int32_t balls = PassesUpTo(gBallCount - 1.0);
        for (int32_t i = 0; i < balls; ++i) {
            const Ball& ball = *gBalls.ElementAt(i);
            if (IsTrue(ball.alive)) CmdDrawSprite(ball.sprite, ball.x, ball.y);
        }
        gLoopIndex = balls;
        DrawExplosionsAndCatch();
        const double shown = std::max(gExplosionCount - 1.0, 0.0);
        CmdPrintText(ConcatStringDouble(ConcatDoubleCString(shown, "/"), gLevelTarget), 140.0, 230.0);
        CmdPresentFrame();
        DrawBackdrop(grey);
        MoveBalls();
        AgeExplosions();
        MoveCursor(cx, cy);
        double px = 0.0, py = 0.0, down = 0.0, button2 = 0.0;
        GetPointerState(&px, &py, &down, &button2);
        if (down != 0.0 && gExplosionCount == 0.0) SetOffExplosion(px - 15.0, py - 15.0);
        if (AnyFireDown() && gExplosionCount == 0.0) SetOffExplosion(cx - 15.0, cy - 15.0);
        if (gExplosionCount == 0.0 && KeyDown(kKeyStickPush)) {
            cx = px;
            cy = py;
        }
        if (gExplosionCount == 0.0) CmdDrawSprite(kCursorSprite, cx, cy);
        if (gFirstLiveExplosion > 0.0 && gFirstLiveExplosion == gExplosionCount) {
            quietFrames += 1.0;
            if (quietFrames > kQuietFramesToEnd) break;
        }
    }
    CmdStopMusic();
}

void MoveBalls() { MoveBouncing(gBalls, gBallCount); }

void AgeExplosions() {
    // Explosions are counted in whole numbers.
    int32_t k = intmath::ToInt32(gFirstLiveExplosion);
    for (const int32_t count = intmath::ToInt32(gExplosionCount); k <= count - 1; ++k) {
        Explosion& e = *gExplosions.ElementAt(k);
        if (!IsTrue(e.active)) continue;
        e.age += 1.0;
        if (e.age > kExplosionLifetime) {
            e.active = 0.0;
            gFirstLiveExplosion += 1.0;
        }
    }
    gLoopIndex = k;
}
