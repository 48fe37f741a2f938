// The chain game's rules of a frame, against their first form with every
// value a double (kept here as the reference): the explosions catching the
// balls they reach, and the explosions ageing, on random fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "game/chain.h"
#include "game/game_state.h"
#include "runtime/isaac.h"
#include "support/engine_state.h"

namespace {

// The first form, drawing left out (the test has no screen).
void CatchAsDoubles() {
    for (gLoopIndex = gFirstLiveExplosion; gLoopIndex <= gExplosionCount - 1.0; gLoopIndex += 1.0) {
        Explosion& e = At(gExplosions, gLoopIndex);
        if (e.active != 1.0) continue;
        const double t = e.age / 120.0;
        const double w = t < 1.5 ? 1.5 - t : 0.0;
        const double zoom = 1.5 - w * w;
        const double ex = std::trunc(e.x), ey = std::trunc(e.y);
        const double reach = 15.0 * zoom + 5.0;
        for (gInnerLoopIndex = 0.0; gInnerLoopIndex <= gBallCount - 1.0; gInnerLoopIndex += 1.0) {
            Ball& ball = At(gBalls, gInnerLoopIndex);
            if (ball.alive != 1.0) continue;
            const double ox = ex - std::trunc(ball.x) + 10.0;
            const double oy = ey - std::trunc(ball.y) + 10.0;
            if (-reach < ox && ox < reach && -reach < oy && oy < reach) {
                ball.alive = 0.0;
                SetOffExplosion(ball.x - 10.0, ball.y - 10.0);
            }
        }
    }
}

void AgeAsDoubles() {
    for (gLoopIndex = gFirstLiveExplosion; gLoopIndex <= gExplosionCount - 1.0; gLoopIndex += 1.0) {
        Explosion& e = At(gExplosions, gLoopIndex);
        if (e.active != 1.0) continue;
        e.age += 1.0;
        if (e.age > 210.0) {
            e.active = 0.0;
            gFirstLiveExplosion += 1.0;
        }
    }
}

// Everything the rules read or change, and the generator's next draw.
struct Snapshot {
    std::vector<double> values;
    uint32_t nextDraw;

    explicit Snapshot(int32_t balls) {
        for (int32_t i = 0; i < balls; ++i) {
            const Ball& b = *gBalls.ElementAt(i);
            values.insert(values.end(), {b.x, b.dx, b.maxX, b.y, b.dy, b.maxY, b.sprite, b.alive});
        }
        for (int32_t i = 0; i <= balls; ++i) {
            const Explosion& e = *gExplosions.ElementAt(i);
            values.insert(values.end(), {e.x, e.y, e.age, e.sprite, e.active});
        }
        values.insert(values.end(), {gExplosionCount, gFirstLiveExplosion, gLoopIndex, gInnerLoopIndex});
        nextDraw = IsaacGenerate();
    }
};

// A level's field in play: balls anywhere on or just off the screen, some
// already caught; explosions set off so far, some over, some placed where
// the balls' offsets fall on either side of the reach.
struct RandomField {
    std::mt19937 random;
    int32_t balls = 0;

    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); }
    int32_t Whole(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); }

    void Make() {
        balls = 5 * Whole(1, 12);
        gBallCount = balls;
        gBalls.Dimension(balls);
        gExplosions.Dimension(balls + 1.0);
        for (int32_t i = 0; i < balls; ++i) {
            Ball& b = *gBalls.ElementAt(i);
            b.x = Whole(0, 3) == 0 ? Whole(-1, 311) : Uniform(-1.5, 311.5);
            b.y = Whole(0, 3) == 0 ? Whole(-1, 231) : Uniform(-1.5, 231.5);
            b.alive = Whole(0, 4) == 0 ? 0.0 : 1.0;
        }
        const int32_t set = Whole(0, balls + 1);
        gExplosionCount = set;
        gFirstLiveExplosion = Whole(0, set);
        for (int32_t i = 0; i < set; ++i) {
            Explosion& e = *gExplosions.ElementAt(i);
            const Ball& near = *gBalls.ElementAt(Whole(0, balls - 1));
            e.x = Whole(0, 1) == 0 ? Uniform(-20.0, 320.0) : std::trunc(near.x) - 10.0 + Whole(-28, 28) + Uniform(0, 1);
            e.y = Whole(0, 1) == 0 ? Uniform(-20.0, 240.0) : std::trunc(near.y) - 10.0 + Whole(-28, 28) + Uniform(0, 1);
            e.age = Whole(10, 215);
            e.active = i < gFirstLiveExplosion || Whole(0, 5) == 0 ? 0.0 : 1.0;
        }
        gLoopIndex = Whole(-3, 99);
        gInnerLoopIndex = Whole(-3, 99);
    }
};

class ChainRules : public EngineTest {};

TEST_F(ChainRules, CatchAndAgeingGiveWhatTheDoublesGave) {
    const struct {
        const char* rule;
        void (*now)();
        void (*reference)();
    } rules[] = {{"catch", DrawExplosionsAndCatch, CatchAsDoubles}, {"ageing", AgeExplosions, AgeAsDoubles}};
    for (const auto& rule : rules) {
        RandomField field{std::mt19937(39)};
        int32_t changed = 0;
        for (int32_t round = 0; round < 400; ++round) {
            field.Make();
            const Snapshot before(field.balls);
            IsaacSeed(static_cast<uint32_t>(round));
            rule.reference();
            const Snapshot expected(field.balls);
            // The same field again, from the snapshot taken before.
            size_t k = 0;
            for (int32_t i = 0; i < field.balls; ++i) {
                Ball& b = *gBalls.ElementAt(i);
                for (double* v : {&b.x, &b.dx, &b.maxX, &b.y, &b.dy, &b.maxY, &b.sprite, &b.alive}) *v = before.values[k++];
            }
            for (int32_t i = 0; i <= field.balls; ++i) {
                Explosion& e = *gExplosions.ElementAt(i);
                for (double* v : {&e.x, &e.y, &e.age, &e.sprite, &e.active}) *v = before.values[k++];
            }
            for (double* v : {&gExplosionCount, &gFirstLiveExplosion, &gLoopIndex, &gInnerLoopIndex}) {
                *v = before.values[k++];
            }
            IsaacSeed(static_cast<uint32_t>(round));
            rule.now();
            const Snapshot got(field.balls);
            ASSERT_EQ(got.values, expected.values) << rule.rule << ", round " << round;
            EXPECT_EQ(got.nextDraw, expected.nextDraw) << rule.rule << ", round " << round;
            // The records, without the counters after them.
            changed += !std::equal(expected.values.begin(), expected.values.end() - 4, before.values.begin());
        }
        // The fields are worth the name: most rounds catch or age something.
        EXPECT_GT(changed, 200) << rule.rule;
    }
}

}  // namespace
