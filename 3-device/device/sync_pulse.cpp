#include "device/sync_pulse.h"

#include "device/module_state.h"
#include "device/sound.h"
#include "platform/clock.h"
#include "platform/hardware.h"

SyncPulseTimes gSyncPulseTimes;

void ResetSyncPulseState() { gSyncPulseTimes = SyncPulseTimes(); }

namespace {

// Whether a comes at or after b on the wrapping microsecond clock.
bool AtOrAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

}  // namespace

void SyncPulseTimes::Saw(uint32_t us) {
    const uint32_t apart = us - lastUs_;
    if (seen_ && apart >= kShortestPeriodUs && apart <= kRefiningPeriods * kLongestPeriodUs) {
        const uint32_t apartSixteenths = apart * 16;
        if (periodSixteenths_ == 0 ? apart <= kLongestPeriodUs : apartSixteenths < periodSixteenths_ / 4 * 3) {
            // The first spacing, or one well under the period: the period is
            // at most that (the longer spacings were several refreshes).
            periodSixteenths_ = apartSixteenths;
        } else if (periodSixteenths_ != 0) {
            // Whole refreshes apart: a quarter of the way to what they say.
            const uint32_t refreshes = (apartSixteenths + periodSixteenths_ / 2) / periodSixteenths_;
            if (refreshes <= kRefiningPeriods) {
                const int32_t error = static_cast<int32_t>(apartSixteenths / refreshes - periodSixteenths_);
                const int32_t tolerance = static_cast<int32_t>(periodSixteenths_ / 8);
                if (error <= tolerance && error >= -tolerance) periodSixteenths_ += error / 4;
            }
        }
    }
    seen_ = true;
    lastUs_ = us;
}

std::optional<uint32_t> SyncPulseTimes::NextRise(uint32_t earliestUs) const {
    if (!seen_ || periodSixteenths_ == 0) return std::nullopt;
    // Whole periods from the last rise seen to the first at or after earliest.
    const uint32_t since = AtOrAfter(earliestUs, lastUs_) ? earliestUs - lastUs_ : 0;
    if (since > kFurthestPeriods * kLongestPeriodUs) return std::nullopt;
    uint32_t periods = (since * 16 + periodSixteenths_ - 1) / periodSixteenths_;
    if (periods == 0) periods = 1;
    if (periods > kFurthestPeriods) return std::nullopt;
    return lastUs_ + (periods * periodSixteenths_ + 8) / 16;
}

const SyncPulseWait::Hooks SyncPulseWait::kDevice = {platform::RealClockUs, HoldMixing, ReleaseMixing};

const SyncPulseWait::Hooks* SyncPulseHooks() {
    return platform::SoundSharesTheProcessor() && !platform::IsVirtualClock() ? &SyncPulseWait::kDevice : nullptr;
}

SyncPulseWait::SyncPulseWait(SyncPulseTimes& times, const Hooks* hooks) : times_(times), hooks_(hooks) {
    if (hooks_ == nullptr) return;
    const uint32_t now = hooks_->nowUs();
    expected_ = times_.NextRise(now - kEarlyUs);
    Look(now);
}

void SyncPulseWait::Poll() {
    if (hooks_ != nullptr) Look(hooks_->nowUs());
}

void SyncPulseWait::Look(uint32_t now) {
    lastPollUs_ = now;
    if (!expected_) return;
    const uint32_t holdFrom = *expected_ - kLeadUs, holdTo = *expected_ + kGiveUpUs;
    if (!holding_ && AtOrAfter(now, holdFrom) && !AtOrAfter(now, holdTo)) {
        hooks_->holdSound();
        holding_ = true;
    } else if (holding_ && AtOrAfter(now, holdTo)) {
        Release();
        expected_.reset();  // wrong this time: no second hold
    }
}

void SyncPulseWait::Risen() {
    if (hooks_ == nullptr) return;
    const uint32_t now = hooks_->nowUs();
    if (now - lastPollUs_ <= kPreciseUs) times_.Saw(now);
}

void SyncPulseWait::Release() {
    if (!holding_) return;
    hooks_->releaseSound();
    holding_ = false;
}
