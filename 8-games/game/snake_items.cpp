// The snake game's timed items and its backdrop of drifting coloured lines.
#include <algorithm>
#include <cmath>

#include "game/game_state.h"
#include "game/module_state.h"
#include "game/slots.h"
#include "game/snake.h"
#include "gfx2d/commands_2d.h"
#include "runtime/int_math.h"
#include "runtime/maths.h"

double gGrowTimer = 0.0, gGrowLife = 0.0, gGrowX = 0.0, gGrowY = 0.0;
double gSlowTimer = 0.0, gSlowLife = 0.0, gSlowX = 0.0, gSlowY = 0.0;
double gShrinkTimer = 0.0, gShrinkLife = 0.0, gShrinkX = 0.0, gShrinkY = 0.0;
double gLineFrame = 0.0;
double gLineColourCount = 0.0;

void ResetSnakeItemsState() {
    gGrowTimer = gGrowLife = gGrowX = gGrowY = 0.0;
    gSlowTimer = gSlowLife = gSlowX = gSlowY = 0.0;
    gShrinkTimer = gShrinkLife = gShrinkX = gShrinkY = 0.0;
    gLineFrame = gLineColourCount = 0.0;
}

namespace {

constexpr double kTakeDistanceSquared = 121.0;  // the head within 11 pixels takes an item
constexpr double kLineFrameLast = 6.0;          // the line counter runs 0..6
constexpr double kChannelTop = 192.0;           // colour channels swing between 0 and this

// The body can hold no more samples than its table: the last index stays
// inside it, so a grow item at full length only scores.
constexpr double kBodyLastMax = kBodySampleCount - 1.0;

double R(double n) { return CmdRandom(n); }

// What the three items share; the differences are in the callers.
struct Item {
    double& timer;
    double& life;
    double& x;
    double& y;
};

// Counts the timer down; at 0 sets it again, gives the item a fresh life
// and a place in 10..310 x 10..230. True when the item was placed.
bool CountDown(const Item& item, double (*nextTimer)(), double (*newLife)()) {
    item.timer -= 1.0;
    if (item.timer != 0.0) return false;
    item.timer = nextTimer();
    item.life = newLife();
    item.x = R(300.0) + 10.0;
    item.y = R(220.0) + 10.0;
    return true;
}

// A living item ages one frame; true when the head takes it now (it then
// dies and is not drawn).
bool Taken(const Item& item) {
    item.life -= 1.0;
    if (CmdPower(gHeadX - item.x, 2.0) + CmdPower(gHeadY - item.y, 2.0) >= kTakeDistanceSquared) return false;
    item.life = 0.0;
    return true;
}

// The two spin sprites over the item's own sprite (none for the grow item),
// spin by spin.
void DrawItem(const Item& item, double ownSprite) {
    for (gLoopIndex = 0.0; gLoopIndex <= gSpinCount - 1.0; gLoopIndex += 1.0) {
        if (ownSprite >= 0.0) CmdDrawSprite(ownSprite, item.x, item.y);
        const SpinAnimation& spin = At(gSpins, gLoopIndex);
        CmdDrawSpriteRotated(kSpinSpriteFirst + spin.frame, item.x, item.y, spin.angle);
    }
}

// Timer when it runs out, and life when placed, of each item.
double GrowTimer() { return 350.0; }
double GrowLife() { return 240.0; }
double SlowTimer() { return R(6000.0) + 1000.0; }
double SlowLife() { return R(240.0) + 120.0; }
double ShrinkTimer() { return R(7000.0) + 1500.0; }
double ShrinkLife() { return 240.0; }

// A channel's value as the low 8 bits of its whole number.
double ChannelByte(double value) { return static_cast<double>(intmath::ToUint32(value) & 0xFFu); }

}  // namespace

void SetUpSnakeItems() {
    gGrowTimer = gGrowLife = gGrowX = gGrowY = 0.0;
    gSlowTimer = gSlowLife = gSlowX = gSlowY = 0.0;
    gShrinkTimer = gShrinkLife = gShrinkX = gShrinkY = 0.0;

    gLinePoints.Dimension(gLinePointCount);
    for (gLoopIndex = 0.0; gLoopIndex <= gLinePointCount - 1.0; gLoopIndex += 1.0) {
        DriftPoint& p = At(gLinePoints, gLoopIndex);
        p.x = R(310.0);
        p.y = R(230.0);
        do {
            p.dx = (R(21.0) - 10.5) * 0.25;
            p.dy = (R(21.0) - 10.5) * 0.25;
        } while (CmdAbs(p.dx + p.dy) < 0.25);
    }

    gSpins.Dimension(gSpinCount);
    for (gLoopIndex = 0.0; gLoopIndex <= gSpinCount * 0.5 - 1.0; gLoopIndex += 1.0) {
        SpinAnimation& s = At(gSpins, 2.0 * gLoopIndex + 1.0);
        s.counter = 10.0;
        s.divisor = 8.0;
        s.angleStep = 1.0;
    }

    gLineColourCount = 3.0;
    gLineColours.Dimension(gLineColourCount);
    for (gLoopIndex = 0.0; gLoopIndex <= gLineColourCount - 1.0; gLoopIndex += 1.0) {
        At(gLineColours, gLoopIndex).value = R(255.0);
    }

    gLineFrame = 0.0;
    gGrowTimer = 100.0;
    gSlowTimer = 2000.0 + R(4000.0);
    gShrinkTimer = 1500.0 + R(7000.0);
}

void UpdateSnakeBackdrop() {
    const bool drawsLines = CmdIntMod(gLineFrame, 6.0) == 0.0;
    if (drawsLines) {
        // Red from channel 0, blue from channel 2, no green.
        const double colour =
            ChannelByte(At(gLineColours, 0.0).value) + 65536.0 * ChannelByte(At(gLineColours, 2.0).value);
        for (gLoopIndex = 0.0; gLoopIndex <= gLinePointCount - 2.0; gLoopIndex += 1.0) {
            const DriftPoint& a = At(gLinePoints, gLoopIndex);
            const DriftPoint& b = At(gLinePoints, gLoopIndex + 1.0);
            CmdDrawLine(a.x, a.y, b.x, b.y, colour);
        }
    }
    // The lines so far become the background every present restores; items
    // and snake are drawn after this and never enter it. Without new lines
    // the screen still holds just what the present restored (the background,
    // or black after a wipe), so grabbing it again would change nothing and
    // costs a whole-screen copy.
    if (drawsLines) CmdGrabBackground();
    gLineFrame = std::trunc(gLineFrame + 1.0);
    if (gLineFrame > kLineFrameLast) gLineFrame = 0.0;
    MoveLinePoints();
    CycleLineColours();
}

void MoveLinePoints() { MoveBouncing(gLinePoints, gLinePointCount); }

void CycleLineColours() {
    for (gLoopIndex = 0.0; gLoopIndex <= gLineColourCount - 1.0; gLoopIndex += 1.0) {
        ColourChannel& c = At(gLineColours, gLoopIndex);
        c.value += c.step;
        if (c.value > kChannelTop || c.value < 0.0) {
            c.step = -c.step;
            c.value += c.step;
        }
    }
}

void AnimateSpins() {
    for (gLoopIndex = 0.0; gLoopIndex <= gSpinCount - 1.0; gLoopIndex += 1.0) {
        SpinAnimation& s = At(gSpins, gLoopIndex);
        const double cycle = (s.frameMax - s.frameMin + 1.0) * s.divisor;
        s.frame = s.frameMin + s.counter / s.divisor;
        s.counter += s.counterStep;
        if (s.counter == 0.0 || s.counter == cycle - 1.0) s.counterStep = -s.counterStep;
        s.angle = CmdIntMod(s.angle + s.angleStep, 360.0);
    }
}

void UpdateGrowItem() {
    const Item item{gGrowTimer, gGrowLife, gGrowX, gGrowY};
    if (CountDown(item, GrowTimer, GrowLife)) {
        CmdClearScreen();  // wipes the line pattern
        gSnakeSpeed += 0.05;
        gTurnRate += 0.2;
    }
    if (gGrowLife <= 0.0) return;
    if (Taken(item)) {
        gBodyLast = std::min(gBodyLast + 1.0, kBodyLastMax);
        gSnakeScore += 1.0;
    } else {
        DrawItem(item, -1.0);
    }
}

void UpdateSlowItem() {
    const Item item{gSlowTimer, gSlowLife, gSlowX, gSlowY};
    CountDown(item, SlowTimer, SlowLife);
    if (gSlowLife <= 0.0) return;
    if (Taken(item)) {
        gSnakeSpeed -= 0.2;
        gTurnRate -= 0.8;
        gSnakeScore += 3.0;
    } else {
        DrawItem(item, kSlowSprite);
    }
}

void UpdateShrinkItem() {
    const Item item{gShrinkTimer, gShrinkLife, gShrinkX, gShrinkY};
    CountDown(item, ShrinkTimer, ShrinkLife);
    if (gShrinkLife <= 0.0) return;
    if (Taken(item)) {
        gBodyLast = gBodyLast * 0.8;
        gSnakeScore += 3.0;
    } else {
        DrawItem(item, kShrinkSprite);
    }
}
