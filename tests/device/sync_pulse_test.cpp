// The flip's wait for the sync pulse beside the sound thread: the pulse
// times it learns, its hold on the sound thread, and both on a model of the
// handheld's one processor shared with a sound thread that takes it
// whenever it wakes.
#include "device/sync_pulse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A fixed-seed generator of its own, so that every build draws the same.
class Draws {
public:
    uint32_t Next(uint32_t below) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % below;
    }

private:
    uint32_t state_ = 12345;
};

// The rises a poller sees on a panel of the period given: each refresh's
// rise, seen up to pollUs later.
std::vector<uint32_t> Sightings(uint32_t periodUs, uint32_t start, const std::vector<uint32_t>& refreshes,
                                uint32_t pollUs, Draws& draws) {
    std::vector<uint32_t> seen;
    for (uint32_t r : refreshes) seen.push_back(start + r * periodUs + draws.Next(pollUs + 1));
    return seen;
}

TEST(SyncPulseTimes, LearnsThePanelsPeriodAndPredictsItsRises) {
    struct Case {
        uint32_t periodUs;
        std::vector<uint32_t> refreshes;  // which refreshes' rises are seen
    };
    const Case cases[] = {
        {16667, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},            // a frame each refresh at 60 Hz
        {15873, {0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20}},     // 63 Hz beside a 60 Hz game: some two
        {12500, {0, 2, 4, 5, 7, 9, 10, 12, 14, 15, 17, 19, 20, 22}},    // 80 Hz: mostly two refreshes a frame
        {16667, {0, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}}, // the first spacing three refreshes
        {16667, {0, 2, 4, 6, 8, 10, 12, 13, 14, 15, 16, 17, 18, 19}},   // every other for a while
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.periodUs << " us");
        Draws draws;
        SyncPulseTimes times;
        // Near the wrap of the microsecond clock.
        const uint32_t start = 0xFFFF0000u;
        for (uint32_t seen : Sightings(c.periodUs, start, c.refreshes, 60, draws)) times.Saw(seen);
        EXPECT_NEAR(times.PeriodUs(), c.periodUs, 40);
        // The next few rises, asked for from just after the last and from
        // further on.
        const uint32_t last = start + c.refreshes.back() * c.periodUs;
        for (uint32_t ahead = 1; ahead <= 6; ++ahead) {
            const uint32_t rise = last + ahead * c.periodUs;
            const auto expected = times.NextRise(rise - c.periodUs / 2);
            ASSERT_TRUE(expected.has_value());
            EXPECT_NEAR(static_cast<int32_t>(*expected - rise), 0, 150) << ahead << " refreshes on";
        }
    }
}

TEST(SyncPulseTimes, PredictsNothingItCannotKnow) {
    SyncPulseTimes times;
    EXPECT_FALSE(times.NextRise(0).has_value());
    times.Saw(1000);
    EXPECT_FALSE(times.NextRise(2000).has_value()) << "one rise tells no period";
    times.Saw(3000);  // closer than any panel's period: not a period
    EXPECT_EQ(times.PeriodUs(), 0u);
    times.Saw(3000 + 16667 * 5);  // five refreshes, or one of a 12 Hz panel: no panel's period either
    EXPECT_EQ(times.PeriodUs(), 0u);
    times.Saw(3000 + 16667 * 6);
    EXPECT_EQ(times.PeriodUs(), 16667u);
    const uint32_t last = 3000 + 16667 * 6;
    EXPECT_TRUE(times.NextRise(last + 16667 * 60).has_value());
    EXPECT_FALSE(times.NextRise(last + 16667 * 70).has_value()) << "too long since the last rise";
}

// ---- A wait, with a clock and a lock of the test's --------------------------

struct Fake {
    uint32_t now = 0;
    std::vector<uint32_t> holds, releases;
};
Fake* gFake = nullptr;
const SyncPulseWait::Hooks kFakeHooks = {
    [] { return gFake->now; },
    [] { gFake->holds.push_back(gFake->now); },
    [] { gFake->releases.push_back(gFake->now); },
};

class SyncPulseWaitTest : public testing::Test {
protected:
    void SetUp() override {
        gFake = &fake_;
        // A 60 Hz panel whose rises come at multiples of the period.
        for (uint32_t r = 1; r <= 4; ++r) times_.Saw(r * kPeriod);
    }
    void TearDown() override { gFake = nullptr; }

    // A wait begun at from, polled every 10 us until the rise at riseUs
    // (none: until until), then the present.
    void Wait(uint32_t from, uint32_t riseUs, uint32_t until = 0) {
        fake_.now = from;
        SyncPulseWait wait(times_, &kFakeHooks);
        const uint32_t end = riseUs != 0 ? riseUs : until;
        while (fake_.now + 10 < end) {
            fake_.now += 10;
            wait.Poll();
        }
        fake_.now = end;
        if (riseUs != 0) wait.Risen();
    }

    static constexpr uint32_t kPeriod = 16667;
    Fake fake_;
    SyncPulseTimes times_;
};

TEST_F(SyncPulseWaitTest, HoldsTheSoundFromBeforeTheRiseUntilThePresent) {
    const uint32_t rise = 6 * kPeriod;
    struct Case {
        uint32_t from;
        uint32_t holdAt;
    };
    // Begun well before the lead, and within it (held at once).
    for (const Case c : {Case{5 * kPeriod + 300, rise - SyncPulseWait::kLeadUs}, Case{rise - 1000, rise - 1000}}) {
        fake_ = Fake{};
        const SyncPulseTimes learnt = times_;
        Wait(c.from, rise);
        times_ = learnt;
        ASSERT_EQ(fake_.holds.size(), 1u);
        EXPECT_NEAR(fake_.holds[0], c.holdAt, 10);
        ASSERT_EQ(fake_.releases.size(), 1u);
        EXPECT_EQ(fake_.releases[0], rise) << "released at the present";
    }
}

TEST_F(SyncPulseWaitTest, LetsTheSoundGoWhenThePulseDoesNotCome) {
    // The rise expected at 6 periods does not come (the panel changed):
    // held for the lead and the grace after it, then not again.
    const uint32_t expected = 6 * kPeriod;
    Wait(5 * kPeriod + 300, 0, expected + 8000);
    ASSERT_EQ(fake_.holds.size(), 1u);
    ASSERT_EQ(fake_.releases.size(), 1u);
    EXPECT_NEAR(fake_.releases[0] - fake_.holds[0], SyncPulseWait::kLeadUs + SyncPulseWait::kGiveUpUs, 20);
}

TEST_F(SyncPulseWaitTest, WithoutHooksItDoesNothing) {
    fake_.now = 5 * kPeriod + 300;
    SyncPulseWait wait(times_, nullptr);
    fake_.now = 6 * kPeriod - 100;
    wait.Poll();
    wait.Risen();
    EXPECT_TRUE(fake_.holds.empty());
    EXPECT_FALSE(wait.HoldsSound());
}

TEST_F(SyncPulseWaitTest, ASightingHeldUpTeachesNothing) {
    // The pulse seen 300 us after the last poll: something ran in between,
    // and the rise may have come any time then.
    SyncPulseTimes fresh;
    fresh.Saw(kPeriod);
    fake_.now = kPeriod + 1000;
    {
        SyncPulseWait wait(fresh, &kFakeHooks);
        fake_.now = 2 * kPeriod + 250;
        wait.Risen();
    }
    EXPECT_EQ(fresh.PeriodUs(), 0u);
    {
        SyncPulseWait wait(fresh, &kFakeHooks);
        fake_.now = 2 * kPeriod + 20;
        wait.Poll();
        fake_.now = 2 * kPeriod + 30;
        wait.Risen();
    }
    EXPECT_NEAR(fresh.PeriodUs(), kPeriod + 30, 1);
}

// ---- The handheld's processor, shared --------------------------------------------

// One processor, as the handheld's kernel runs it: the main thread draws,
// then waits for the sync pulse polling the status bit; the sound thread
// wakes at the end of each fragment the card played and takes the processor
// at once for its callback (a millisecond when it decodes), unless the main
// thread holds the mixer's lock: then it runs only to find it held, and its
// callback runs when the lock is let go. The callback must end within a
// fragment's time of the wake, or the card runs dry.
class SharedProcessor {
public:
    SharedProcessor(uint32_t periodUs, bool guarded) : periodUs_(periodUs), guarded_(guarded) {}

    static constexpr uint32_t kFragmentUs = 5805;  // 256 frames at 44,100 Hz
    static constexpr uint32_t kPollUs = 3;
    static constexpr uint32_t kFramePeriodUs = 16667;  // the game's 60 frames a second

    void Play(uint32_t frames) {
        current_ = this;
        Draws draws;
        uint32_t frameTime = 0;
        for (uint32_t frame = 0; frame < frames; ++frame) {
            counting_ = frame >= 10;  // once the period is learnt
            Run(2000 + draws.Next(9000));  // the frame's drawing
            Flip();
            // The frame limiter, skipping missed periods.
            while (frameTime <= now_) frameTime += kFramePeriodUs;
            Run(frameTime - now_);
        }
        current_ = nullptr;
    }

    uint32_t missedPulses = 0, heldUp = 0, longestSoundDelayUs = 0, presents = 0;

private:
    bool BitSet() const { return now_ % periodUs_ < periodUs_ * 3 / 250; }

    // The main thread runs for us of processor time; the sound thread's
    // wakes meanwhile push it back.
    void Run(uint32_t us) {
        uint32_t end = now_ + us;
        while (nextWake_ <= end) {
            now_ = nextWake_;
            nextWake_ += kFragmentUs;
            if (holding_) {
                waiting_ = true;
                wokeAt_ = now_;
                end += 20;  // to find the lock held
            } else {
                const uint32_t before = now_;
                Callback(now_);
                end += now_ - before;
            }
        }
        now_ = end;
    }

    void Callback(uint32_t wokeAt) {
        now_ += ++callbacks_ % 9 < 2 ? 1000 : 150;  // two decodes in nine
        if (counting_) longestSoundDelayUs = std::max(longestSoundDelayUs, now_ - wokeAt);
    }

    void Flip() {
        while (BitSet()) Run(kPollUs);
        SyncPulseWait wait(times_, guarded_ ? &kHooks : nullptr);
        bool lastClear = false;
        uint32_t lastRefresh = 0;
        for (;;) {
            const bool set = BitSet();
            const uint32_t refresh = now_ / periodUs_;
            if (!set && lastClear && refresh > lastRefresh && counting_) missedPulses += refresh - lastRefresh;
            if (set) break;
            lastClear = true;
            lastRefresh = refresh;
            wait.Poll();
            Run(kPollUs);
        }
        wait.Risen();
        Run(2);  // the present
        ++presents;
        if (!BitSet() && counting_) ++heldUp;
    }

    static uint32_t Now() { return current_->now_; }
    static void Hold() { current_->holding_ = true; }
    static void Release() {
        SharedProcessor& p = *current_;
        p.holding_ = false;
        if (p.waiting_) {
            p.waiting_ = false;
            p.Callback(p.wokeAt_);
        }
    }
    static inline SharedProcessor* current_ = nullptr;
    static constexpr SyncPulseWait::Hooks kHooks = {Now, Hold, Release};

    uint32_t periodUs_;
    bool guarded_;
    uint32_t now_ = 0, nextWake_ = 1234, callbacks_ = 0, wokeAt_ = 0;
    bool holding_ = false, waiting_ = false, counting_ = false;
    SyncPulseTimes times_;
};

TEST(SyncPulseWaitOnTheHandheld, EveryPulseSeenAndTheSoundNeverLate) {
    for (const uint32_t periodUs : {16667u, 15873u, 12500u}) {  // 60, 63 and 80 Hz
        SCOPED_TRACE(testing::Message() << periodUs << " us panel");
        SharedProcessor unguarded(periodUs, false);
        unguarded.Play(3000);
        EXPECT_GT(unguarded.missedPulses + unguarded.heldUp, 30u) << "the model shows what the wait is for";

        SharedProcessor guarded(periodUs, true);
        guarded.Play(3000);
        EXPECT_EQ(guarded.missedPulses, 0u);
        EXPECT_EQ(guarded.heldUp, 0u);
        EXPECT_LT(guarded.longestSoundDelayUs, SharedProcessor::kFragmentUs);
        EXPECT_LE(guarded.longestSoundDelayUs,
                  SyncPulseWait::kLeadUs + SyncPulseWait::kGiveUpUs + 1000 + 200);
    }
}

}  // namespace
