// The game's global arrays: fresh records at every dimensioning, and a bad
// index ends the program with error 9.
#include <gtest/gtest.h>

#include "game/game_state.h"
#include "support/engine_state.h"
#include "support/process_fake.h"

namespace {

using GameState = EngineTest;

TEST_F(GameState, DimensioningGivesFreshRecordsWithTheirDefaults) {
    gBalls.Dimension(10);
    ASSERT_EQ(gBalls.shape.size0, 10);
    for (double i = 0; i < 10; ++i) {
        const Ball& b = At(gBalls, i);
        const double expected[] = {0, 0, 310, 0, 0, 230, 1, 1};
        const double got[] = {b.x, b.dx, b.maxX, b.y, b.dy, b.maxY, b.sprite, b.alive};
        for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], expected[k]) << "ball " << i << " field " << k;
    }
    // Changing records 3 and 9 before the second Dimension call lets the loop below show that
    // redimensioning drops old values: alive is back to 1 and x back to 0 everywhere.
    At(gBalls, 3).alive = 0;
    At(gBalls, 9.7).x = 55;  // indices truncate: element 9
    EXPECT_EQ(At(gBalls, 9).x, 55);
    gBalls.Dimension(15);  // the next level: fifteen fresh records
    for (double i = 0; i < 15; ++i) {
        EXPECT_EQ(At(gBalls, i).alive, 1);
        EXPECT_EQ(At(gBalls, i).x, 0);
    }

    gExplosions.Dimension(2);
    const Explosion& e = At(gExplosions, 1);
    EXPECT_EQ(e.age, 10);
    EXPECT_EQ(e.sprite, 8);
    EXPECT_EQ(e.active, 0);
    // Dimensioning by gLinePointCount gives five records, so index 4 is the last one whose maxX
    // and maxY are checked.
    gLinePoints.Dimension(gLinePointCount);
    EXPECT_EQ(gLinePoints.shape.size0, 5);
    EXPECT_EQ(At(gLinePoints, 4).maxX, 319);
    EXPECT_EQ(At(gLinePoints, 4).maxY, 239);
    gSpins.Dimension(gSpinCount);
    const SpinAnimation& s = At(gSpins, 1);
    const double spin[] = {s.frameMin, s.frameMax, s.frame, s.counter, s.counterStep, s.divisor, s.angle, s.angleStep};
    const double spinExpected[] = {0, 3, 0, 0, 1, 5, 0, 3};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(spin[k], spinExpected[k]) << "field " << k;
    gLineColours.Dimension(3);
    EXPECT_EQ(At(gLineColours, 2).value, 0);
    EXPECT_EQ(At(gLineColours, 2).step, 1);

    // Writing through At at the far corner (1, 4999) and reading it back through ElementAt checks
    // that both reach the same element of the two-dimensional array.
    gHeadHistory.Dimension(2, 5000);
    At(gHeadHistory, 1, 4999) = 7;
    EXPECT_EQ(*gHeadHistory.ElementAt(1, 4999), 7);
}

TEST_F(GameState, ABadIndexEndsTheProgramWithError9) {
    gCellTile.Dimension(16);
    // RuntimeErrorOf gives no value when the call raises no error, and the error number when it
    // does.
    EXPECT_EQ(RuntimeErrorOf([] { At(gCellTile, 15) = 1; }), std::nullopt) << "element 15 is fine";
    // Sixteen records take indices 0 to 15, so 16 is the first one out of range.
    EXPECT_EQ(RuntimeErrorOf([] { At(gCellTile, 16); }), 9.0);
    EXPECT_EQ(RuntimeErrorOf([] { At(gCellTile, -1); }), 9.0);
    EXPECT_EQ(RuntimeErrorOf([] { At(gBodySamples, 0, 150); }), 9.0);  // never dimensioned here
}

}  // namespace
