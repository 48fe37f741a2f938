// What a waiting thread costs the game on the GP2X. Linux 2.4 has no futex:
// the C library puts a thread that waits for a lock, a condition or another
// thread to sleep on a signal of its own until it is woken
// (tools/gp2x/toolchain/threads_on_linux24.md); a library that watched the word
// itself would take cycles from the game. On the device's one core every
// cycle a waiter spends is taken from the game, so the game's work is timed
// alone and beside each kind of waiter, in turns, and the ratio printed
// (1.00: costs nothing).
//
// Meaningful on one core: run it pinned, as tools/gp2x/checks/measure_waiting.sh
// does (taskset -c 0 qemu-arm -cpu ti925t).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A few frames' worth of integer work, standing for the game: long
// enough that a sleeping waiter wakes to look at its word several times.
uint32_t Work() {
    uint32_t x = 1;
    for (uint32_t i = 0; i < 30000000; ++i) x = x * 1664525u + 1013904223u + (x >> 7);
    return x;
}

double TimeWorkMs() {
    const auto start = Clock::now();
    volatile uint32_t sink = Work();
    (void)sink;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Waiter {
    const char* name;
    // Starts a thread that waits until stop is set; returns it.
    std::function<std::thread(std::atomic<bool>& stop, std::mutex& m, std::condition_variable& cv)> start;
    // Whether the main thread holds the mutex while the waiter runs.
    bool mainHoldsMutex;
};

}  // namespace

int main() {
    const Waiter waiters[] = {
        {"condition wait (no timeout)",
         [](std::atomic<bool>& stop, std::mutex& m, std::condition_variable& cv) {
             return std::thread([&] {
                 std::unique_lock<std::mutex> lock(m);
                 cv.wait(lock, [&] { return stop.load(); });
             });
         },
         false},
        {"condition wait, 1 s timeouts",
         [](std::atomic<bool>& stop, std::mutex& m, std::condition_variable& cv) {
             return std::thread([&] {
                 std::unique_lock<std::mutex> lock(m);
                 while (!stop.load()) cv.wait_for(lock, std::chrono::seconds(1));
             });
         },
         false},
        {"lock held by the game",
         [](std::atomic<bool>&, std::mutex& m, std::condition_variable&) {
             return std::thread([&] { const std::lock_guard<std::mutex> lock(m); });
         },
         true},
        {"join of a sleeping thread",
         [](std::atomic<bool>& stop, std::mutex&, std::condition_variable&) {
             return std::thread([&] {
                 std::thread sleeper([&] {
                     while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                 });
                 sleeper.join();
             });
         },
         false},
        // For scale: what a waiter that spins on its word would cost.
        {"(a spinning waiter, for scale)",
         [](std::atomic<bool>& stop, std::mutex&, std::condition_variable&) {
             return std::thread([&] {
                 while (!stop.load()) {
                 }
             });
         },
         false},
    };
    constexpr int kRounds = 7;
    std::printf("%-32s %12s %12s %7s\n", "waiter", "alone (ms)", "beside (ms)", "ratio");
    for (const Waiter& w : waiters) {
        std::vector<double> alone, beside;
        for (int round = 0; round < kRounds; ++round) {
            alone.push_back(TimeWorkMs());
            std::atomic<bool> stop{false};
            std::mutex m;
            std::condition_variable cv;
            if (w.mainHoldsMutex) m.lock();
            std::thread t = w.start(stop, m, cv);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it settle into its wait
            beside.push_back(TimeWorkMs());
            if (w.mainHoldsMutex) {
                stop = true;
                m.unlock();
            } else {
                {
                    const std::lock_guard<std::mutex> lock(m);
                    stop = true;
                }
                cv.notify_all();
            }
            t.join();
        }
        std::sort(alone.begin(), alone.end());
        std::sort(beside.begin(), beside.end());
        const double a = alone[kRounds / 2], b = beside[kRounds / 2];
        std::printf("%-32s %12.1f %12.1f %7.3f\n", w.name, a, b, b / a);
    }
    return 0;
}
