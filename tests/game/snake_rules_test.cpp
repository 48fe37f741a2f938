// The snake game's rules that need no screen: the hit test, taking items,
// the spin animations, the colour channels and the drifting points.
#include <gtest/gtest.h>

#include <vector>

#include "game/game_state.h"
#include "game/snake.h"
#include "support/engine_state.h"

namespace {

class SnakeRules : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gHeadHistory.Dimension(2.0, 5000.0);
        gBodySamples.Dimension(2.0, 150.0);
        SetUpSnakeItems();
        gHeadX = gHeadY = 100.0;
        gBodyLast = -1.0;
        gSnakeScore = 0.0;
        gSnakeSpeed = 1.0;
        gTurnRate = 4.0;
    }
    static void PutSample(double i, double x, double y) {
        At(gBodySamples, 0.0, i) = x;
        At(gBodySamples, 1.0, i) = y;
    }
};

TEST_F(SnakeRules, HeadDiesOutsideTheFieldOrWithinElevenPixelsOfItsBody) {
    const struct {
        double x, y;
        double dead;
    } field[] = {{0, 0, 0}, {309, 229, 0}, {309.5, 100, 1}, {100, 229.5, 1}, {-0.1, 100, 1}, {100, -0.1, 1}};
    for (const auto& c : field) {
        gHeadX = c.x;
        gHeadY = c.y;
        EXPECT_EQ(SnakeHitTest(), c.dead) << c.x << ", " << c.y;
    }
    // Samples 0..5 far away, the last one near: 5.6 means six samples.
    for (double i = 0; i < 6; ++i) PutSample(i, 10.0, 10.0);
    PutSample(5.0, 100.0 + 10.9, 100.0);
    gHeadX = gHeadY = 100.0;
    gBodyLast = 5.6;
    EXPECT_EQ(SnakeHitTest(), 1.0);
    gBodyLast = 4.0;  // the near sample is not part of the body
    EXPECT_EQ(SnakeHitTest(), 0.0);
    PutSample(0.0, 100.0 + 11.0, 100.0);  // exactly 11 pixels: apart
    gBodyLast = 0.0;
    EXPECT_EQ(SnakeHitTest(), 0.0);
    PutSample(0.0, 100.0, 100.0);
    gBodyLast = -0.8;  // no body at all
    EXPECT_EQ(SnakeHitTest(), 0.0);
}

// The grow item at the table's end still scores but the body stays at 150
// samples, so no sample ever lies outside the table.
TEST_F(SnakeRules, GrowItemLengthensTheBodyUpToTheTableAndAlwaysScores) {
    const struct {
        double before, after;
    } cases[] = {{-1, 0}, {10, 11}, {-0.8, 0.2}, {148, 149}, {148.5, 149}, {149, 149}};
    for (const auto& c : cases) {
        gBodyLast = c.before;
        gSnakeScore = 5.0;
        gGrowTimer = 50.0;  // not placed again this frame
        gGrowLife = 7.0;
        gGrowX = gHeadX + 6.0;
        gGrowY = gHeadY - 8.0;  // 10 pixels away
        UpdateGrowItem();
        EXPECT_DOUBLE_EQ(gBodyLast, c.after) << c.before;
        EXPECT_EQ(gSnakeScore, 6.0);
        EXPECT_EQ(gGrowLife, 0.0);
        EXPECT_EQ(gGrowTimer, 49.0);
        EXPECT_EQ(gSnakeSpeed, 1.0);
    }
    // The whole body of 150 samples is tested without leaving the table.
    for (double i = 0; i < 150; ++i) PutSample(i, 10.0, 10.0);
    EXPECT_EQ(SnakeHitTest(), 0.0);
}

TEST_F(SnakeRules, ShrinkAndSlowItemsWhenTaken) {
    const struct {
        double before, after;
    } shrink[] = {{10, 8}, {0, 0}, {-1, -0.8}};
    for (const auto& c : shrink) {
        gBodyLast = c.before;
        gSnakeScore = 0.0;
        gShrinkTimer = 50.0;
        gShrinkLife = 1.0;
        gShrinkX = gHeadX;
        gShrinkY = gHeadY;
        UpdateShrinkItem();
        EXPECT_DOUBLE_EQ(gBodyLast, c.after);
        EXPECT_EQ(gSnakeScore, 3.0);
    }
    gSlowTimer = 50.0;
    gSlowLife = 3.0;
    gSlowX = gHeadX - 7.0;
    gSlowY = gHeadY + 7.0;  // 9.9 pixels
    UpdateSlowItem();
    EXPECT_DOUBLE_EQ(gSnakeSpeed, 0.8);
    EXPECT_DOUBLE_EQ(gTurnRate, 3.2);
    EXPECT_EQ(gSnakeScore, 6.0);
    EXPECT_EQ(gSlowLife, 0.0);
}

TEST_F(SnakeRules, StartValuesOfTheBackdropAndItems) {
    EXPECT_EQ(gLinePointCount, 5.0);
    EXPECT_EQ(gSpinCount, 2.0);
    EXPECT_EQ(gGrowTimer, 100.0);
    EXPECT_GE(gSlowTimer, 2000.0);
    EXPECT_LE(gSlowTimer, 6000.0);
    EXPECT_GE(gShrinkTimer, 1500.0);
    EXPECT_LE(gShrinkTimer, 8500.0);
    EXPECT_EQ(gLineFrame, 0.0);
    for (double i = 0; i < 5; ++i) {
        const DriftPoint& p = At(gLinePoints, i);
        EXPECT_GE(std::abs(p.dx + p.dy), 0.25);
        EXPECT_EQ(p.maxX, 319.0);
        EXPECT_EQ(p.maxY, 239.0);
    }
    for (double i = 0; i < 3; ++i) EXPECT_LE(At(gLineColours, i).value, 255.0);
}

// Spin 0 runs its counter 0..19 and back, spin 1 0..31 from 10; the frame
// is taken from the counter before each step.
TEST_F(SnakeRules, SpinsPingPongTheirCountersAndTurn) {
    auto pingPong = [](int start, int top, int steps) {
        std::vector<double> counters;
        int c = start, step = 1;
        for (int i = 0; i < steps; ++i) {
            counters.push_back(c);
            c += step;
            if (c == 0 || c == top) step = -step;
        }
        return counters;
    };
    const std::vector<double> c0 = pingPong(0, 19, 100), c1 = pingPong(10, 31, 100);
    for (int i = 0; i < 100; ++i) {
        AnimateSpins();
        EXPECT_EQ(At(gSpins, 0.0).frame, c0[i] / 5.0) << i;
        EXPECT_EQ(At(gSpins, 1.0).frame, c1[i] / 8.0) << i;
    }
    EXPECT_EQ(At(gSpins, 0.0).angle, 300.0);
    EXPECT_EQ(At(gSpins, 1.0).angle, 100.0);
    for (int i = 0; i < 20; ++i) AnimateSpins();
    EXPECT_EQ(At(gSpins, 0.0).angle, 0.0);  // 360 wraps
}

TEST_F(SnakeRules, ColourChannelsSwingBetweenZeroAnd192) {
    const struct {
        double value, step, afterValue, afterStep;
    } cases[] = {{100, 1, 101, 1}, {192, 1, 192, -1}, {250, 1, 250, -1}, {0, -1, 0, 1}, {5, -1, 4, -1}};
    for (const auto& c : cases) {
        for (double i = 0; i < 3; ++i) At(gLineColours, i) = ColourChannel{c.value, c.step};
        CycleLineColours();
        EXPECT_EQ(At(gLineColours, 1.0).value, c.afterValue) << c.value;
        EXPECT_EQ(At(gLineColours, 1.0).step, c.afterStep) << c.value;
    }
}

TEST_F(SnakeRules, DriftPointsBounceWithoutClamping) {
    DriftPoint& p = At(gLinePoints, 0.0);
    p.x = 318.5;
    p.dx = 1.0;
    p.y = 0.5;
    p.dy = -0.75;
    MoveLinePoints();
    EXPECT_EQ(p.x, 319.5);
    EXPECT_EQ(p.dx, -1.0);
    EXPECT_EQ(p.y, -0.25);
    EXPECT_EQ(p.dy, 0.75);
    MoveLinePoints();
    EXPECT_EQ(p.x, 318.5);
    EXPECT_EQ(p.dx, -1.0);
}

}  // namespace
