#include "game/snake.h"

#include <cstring>

#include "app/frame.h"
#include "device/input_commands.h"
#include "game/game_state.h"
#include "game/games.h"
#include "game/held_presses.h"
#include "game/menu.h"
#include "game/slots.h"
#include "gfx2d/commands_2d.h"
#include "runtime/maths.h"
#include "runtime/string_ops.h"

double gHeadX = 0.0, gHeadY = 0.0;
double gHeading = 0.0;
double gSnakeSpeed = 0.0;
double gTurnRate = 0.0;
double gHistoryLength = 0.0;
double gBodyLast = 0.0;
double gHistoryWalk = 0.0;
double gLastSampleIndex = 0.0;
double gSteerX = 0.0, gSteerY = 0.0;
double gSnakeScore = 0.0;

namespace {

// Closer than this (squared: 11 pixels) the head touches a body sample, and
// body samples are at least this far apart along the path.
constexpr double kTouchDistanceSquared = 121.0;

// The field the head may move in.
constexpr double kFieldRight = 309.0;
constexpr double kFieldBottom = 229.0;

double DistanceSquared(double x1, double y1, double x2, double y2) {
    return CmdPower(x1 - x2, 2.0) + CmdPower(y1 - y2, 2.0);
}

// Starting from the head, each sample goes to the first history point at
// least 11 pixels from the one before; when the history runs out the
// remaining samples lie on its oldest point.
void PlaceBody() {
    if (gBodyLast < 0.0) return;
    gHistoryWalk = 0.0;
    double refX = gHeadX, refY = gHeadY;
    for (gLoopIndex = 0.0; gLoopIndex <= gBodyLast; gLoopIndex += 1.0) {
        while (DistanceSquared(At(gHeadHistory, 0.0, gHistoryWalk), At(gHeadHistory, 1.0, gHistoryWalk), refX, refY) <
                   kTouchDistanceSquared &&
               gHistoryWalk < gHistoryLength) {
            gHistoryWalk += 1.0;
        }
        gLastSampleIndex = gHistoryWalk;
        refX = At(gHeadHistory, 0.0, gHistoryWalk);
        refY = At(gHeadHistory, 1.0, gHistoryWalk);
        At(gBodySamples, 0.0, gLoopIndex) = refX;
        At(gBodySamples, 1.0, gLoopIndex) = refY;
        CmdDrawSprite(kSnakeSprite, refX, refY);
    }
}

// Newest first: element 0 takes the head, then every element moves one
// place back; elements 0 and 1 both hold the new position afterwards.
void RecordHead() {
    At(gHeadHistory, 0.0, 0.0) = gHeadX;
    At(gHeadHistory, 1.0, 0.0) = gHeadY;
    if (gHistoryLength < kHistoryLengthMax) gHistoryLength += 1.0;
    // The rows interleave (x and y of one position side by side), so moving
    // every element of both rows one place back, oldest first, is one
    // overlapping move of the whole table by one position.
    double* newest = &At(gHeadHistory, 0.0, 0.0);
    At(gHeadHistory, 1.0, kHistoryLengthMax);  // the table reaches this far
    std::memmove(newest + 2, newest, static_cast<size_t>(2.0 * kHistoryLengthMax) * sizeof(double));
    gLoopIndex = kHeadHistorySize;  // where the shifting loop leaves its counter
}

// The touch sets the heading straight toward the touched point. A touch
// on the head itself gives no direction: the heading stays.
void SteerTowardTouch() {
    const double dx = gPointerX - gHeadX;
    const double dy = gPointerY - gHeadY;
    const double length = CmdSqrt(CmdPower(dx, 2.0) + CmdPower(dy, 2.0));
    if (!(length > 0.0)) return;
    gSteerX = CmdArcCos(dx / length);
    gSteerY = CmdArcSin(dy / length);
    double heading = gSteerX;
    if (gSteerY != gSteerX && gSteerY < 0.0) heading = 360.0 - heading;
    gHeading = heading;
}

void ShowScore() {
    CmdDrawSprite(kScoreBoxSprite, 110.0, 110.0);
    CmdSetFont(kSnakeFont);
    CmdPrintText(ConcatCStringDouble("score:", gSnakeScore), 110.0, 113.0);
    CmdPresentFrame();
    CmdSetFont(kDefaultFont);
    WaitForTap();
}

}  // namespace

void SteerSnake() {
    ReadPointer();
    // Key turns go through the integer remainder: they drop the heading's
    // fraction and may leave it negative.
    if (KeyDown(kKeyRight)) gHeading = CmdIntMod(gHeading + gTurnRate, 360.0);
    if (KeyDown(kKeyLeft)) gHeading = CmdIntMod(gHeading - gTurnRate, 360.0);
    if (gPointerDown == 1.0) SteerTowardTouch();
    gHeadX += CmdCos(gHeading) * gSnakeSpeed;
    gHeadY += CmdSin(gHeading) * gSnakeSpeed;
    RecordHead();
}

double SnakeHitTest() {
    if (gHeadX < 0.0 || gHeadX > kFieldRight || gHeadY < 0.0 || gHeadY > kFieldBottom) return 1.0;
    for (gLoopIndex = 0.0; gLoopIndex <= gBodyLast; gLoopIndex += 1.0) {
        if (DistanceSquared(At(gBodySamples, 0.0, gLoopIndex), At(gBodySamples, 1.0, gLoopIndex), gHeadX, gHeadY) <
            kTouchDistanceSquared) {
            return 1.0;
        }
    }
    return 0.0;
}

void PlaySnake() {
    CmdClearScreen();
    IgnoreHeldPresses();
    gHeadX = gHeadY = 0.0;
    gHeading = 0.0;
    gHistoryLength = 0.0;
    gHistoryWalk = gLastSampleIndex = 0.0;
    gSteerX = gSteerY = 0.0;
    gSnakeScore = 0.0;
    gHeadHistory.Dimension(2.0, kHeadHistorySize);
    gBodySamples.Dimension(2.0, kBodySampleCount);
    SetUpSnakeItems();
    gBodyLast = -1.0;
    gSnakeScore = 0.0;
    gSnakeSpeed = 1.0;
    gTurnRate = 4.0;
    for (;;) {
        CmdPresentFrame();
        UpdateSnakeBackdrop();
        AnimateSpins();
        SteerSnake();
        UpdateGrowItem();
        UpdateSlowItem();
        UpdateShrinkItem();
        if (SnakeHitTest() == 1.0) break;
        CmdDrawSprite(kSnakeSprite, gHeadX, gHeadY);
        PlaceBody();
    }
    ShowScore();
}
