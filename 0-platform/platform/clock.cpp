/*
 * Serves the engine's clock reads and sleeps from the system clocks or from one process-wide
 * virtual clock; the enabled flag picks between them at each call. Virtual reads and sleeps both
 * go through Advance under one mutex, so each caller's step is added exactly once.
 */
#include "platform/clock.h"

#include <sys/time.h>

#include <atomic>
#include <ctime>
#include <mutex>

namespace platform {
namespace {

// The time itself is guarded by a mutex, not kept in a 64-bit atomic: ARMv5
// has no 64-bit atomic instructions, and the library calls that stand in
// for them need libatomic (or a newer kernel) on the handheld.
struct VirtualClock {
    std::atomic<bool> enabled{false};
    std::mutex mutex;
    uint64_t nowUs = 0;  // microseconds since the epoch
    uint64_t startUs = 0;
    uint32_t readStepUs = 10;
    std::atomic<bool> sleepsTakeRealTime{false};

    uint64_t Advance(uint64_t us) {
        const std::lock_guard<std::mutex> lock(mutex);
        nowUs += us;
        return nowUs;
    }
};

VirtualClock gVirtual;

// Every read moves time on: with a 10 µs step, a thousand reads advance the clock 10 ms with no
// sleep at all.
uint64_t ReadVirtualUs() { return gVirtual.Advance(gVirtual.readStepUs); }

uint64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Taken at static initialisation, so real TicksMs counts from program start.
const uint64_t gRealStartUs = MonotonicUs();

void RealSleepNs(uint64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    // A signal that interrupts the sleep leaves the unslept remainder in ts, and the loop sleeps
    // only that.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace

double WallClockMs() {
    if (gVirtual.enabled) return static_cast<double>(ReadVirtualUs()) / 1000.0;
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) / 1000.0;
}

uint32_t RealClockUs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint32_t>(tv.tv_sec) * 1000000u + static_cast<uint32_t>(tv.tv_usec);
}

uint32_t TicksMs() {
    // Counted from startUs: with a 10 µs step the first read gives 0 ms and the hundredth 1 ms.
    if (gVirtual.enabled) return static_cast<uint32_t>((ReadVirtualUs() - gVirtual.startUs) / 1000u);
    return static_cast<uint32_t>((MonotonicUs() - gRealStartUs) / 1000u);
}

void SleepNs(uint64_t ns) {
    if (!gVirtual.enabled) {
        RealSleepNs(ns);
        return;
    }
    if (gVirtual.sleepsTakeRealTime) RealSleepNs(ns);
    // Only whole microseconds count: a sleep under 1000 ns leaves virtual time unchanged, and
    // SleepMs(16) adds 16,000 µs.
    gVirtual.Advance(ns / 1000u);
}

void SleepMs(uint32_t ms) { SleepNs(static_cast<uint64_t>(ms) * 1000000u); }

void UseVirtualClock(double startEpochMs, uint32_t readStepUs) {
    gVirtual.startUs = static_cast<uint64_t>(startEpochMs * 1000.0);
    {
        const std::lock_guard<std::mutex> lock(gVirtual.mutex);
        gVirtual.nowUs = gVirtual.startUs;
    }
    gVirtual.readStepUs = readStepUs;
    // Enabled is stored after the start and step, so a read that sees virtual mode also sees its
    // new start.
    gVirtual.enabled = true;
}

void UseRealClock() { gVirtual.enabled = false; }

bool IsVirtualClock() { return gVirtual.enabled; }

void SetVirtualSleepsTakeRealTime(bool real) { gVirtual.sleepsTakeRealTime = real; }

void AdvanceVirtualClockUs(uint64_t us) {
    if (gVirtual.enabled) gVirtual.Advance(us);
}

}  // namespace platform
