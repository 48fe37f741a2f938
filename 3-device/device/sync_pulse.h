// Presenting in the display's sync pulse while the sound thread plays.
//
// On the handheld the main thread and the sound thread share one processor.
// The sound thread wakes each time the sound card finishes a fragment
// (every 5.8 ms) and, when it decodes music, keeps the processor for one to
// two milliseconds: the kernel hands it the processor the moment it wakes,
// away from a main thread that polls. The panel's sync pulse is a few lines
// long (about 0.2 ms): a wait that the sound thread interrupts across the
// pulse misses it, and the frame is shown a whole refresh late. So the wait
// keeps the sound thread from its work from shortly before the pulse it
// expects until the frame is presented: it holds the mixer's lock, which
// that thread mixes under. Woken then, the sound thread finds the lock held
// and sleeps until the present, 3 ms at the most: with its own work, inside
// the fragment's time it has before the card runs dry.
//
// The pulses come at the panel's fixed period, which differs between
// devices (60 to 80 Hz): SyncPulseTimes learns it from the rises the waits
// see and predicts the next. A wait that expects nothing (at start-up,
// after a long pause) holds nothing; one whose pulse does not come soon
// after it was expected lets the sound thread go.
#pragma once

#include <cstdint>
#include <optional>

class SyncPulseTimes {
public:
    // The panel's period lies between these.
    static constexpr uint32_t kShortestPeriodUs = 4000;
    static constexpr uint32_t kLongestPeriodUs = 50000;
    // Predictions reach no further than this many periods past the last
    // rise seen, and a period is refined over no more than this many.
    static constexpr uint32_t kFurthestPeriods = 64;
    static constexpr uint32_t kRefiningPeriods = 8;

    // A rise of the sync bit seen at the time given (microseconds,
    // wrapping), by a poll that nothing held up: to within a poll.
    void Saw(uint32_t us);
    // The first rise expected at or after the time given; none while the
    // period is not known or the last rise seen is too long ago.
    std::optional<uint32_t> NextRise(uint32_t earliestUs) const;
    // The period learnt, in microseconds; 0 while not known.
    uint32_t PeriodUs() const { return (periodSixteenths_ + 8) / 16; }

private:
    bool seen_ = false;
    uint32_t lastUs_ = 0;
    uint32_t periodSixteenths_ = 0;  // sixteenths of a microsecond
};

// One wait for a rise of the sync bit, from the moment the bit is clear to
// the present: Poll after each read that finds it clear, Risen once a read
// finds it set, then the present. Inactive (it reads no clock and holds
// nothing) without hooks: where the sound thread has a processor of its own
// or the engine runs on virtual time.
class SyncPulseWait {
public:
    struct Hooks {
        uint32_t (*nowUs)();
        void (*holdSound)();
        void (*releaseSound)();
    };
    // The sound thread is held from this long before the rise expected
    // (longer than its longest stretch on the processor, with room for a
    // prediction that comes late) ...
    static constexpr uint32_t kLeadUs = 2500;
    // ... until the present, or this long after the rise expected when it
    // has not come (the prediction was wrong): 3 ms at the most.
    static constexpr uint32_t kGiveUpUs = 500;
    // A rise expected this little before now is still to come: the bit is
    // clear, so the prediction was early.
    static constexpr uint32_t kEarlyUs = 100;
    // Two clock readings of a poll this close tell the rise's time; further
    // apart, something ran in between, and the sighting teaches nothing.
    static constexpr uint32_t kPreciseUs = 100;

    // The device's hooks: the real clock and the mixer's lock.
    static const Hooks kDevice;

    SyncPulseWait(SyncPulseTimes& times, const Hooks* hooks);
    ~SyncPulseWait() { Release(); }
    SyncPulseWait(const SyncPulseWait&) = delete;
    SyncPulseWait& operator=(const SyncPulseWait&) = delete;

    void Poll();
    void Risen();
    bool HoldsSound() const { return holding_; }

private:
    void Look(uint32_t nowUs);
    void Release();

    SyncPulseTimes& times_;
    const Hooks* hooks_;  // null: inactive
    std::optional<uint32_t> expected_;
    uint32_t lastPollUs_ = 0;
    bool holding_ = false;
};

// The hooks a flip's wait takes here: the device's where the sound thread
// shares the processor and the clock is real, none otherwise.
const SyncPulseWait::Hooks* SyncPulseHooks();

// The pulse times the display's flips learn; reset with the display.
extern SyncPulseTimes gSyncPulseTimes;
