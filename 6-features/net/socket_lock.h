// The lock each socket holds over its reads and over its writes: every
// packet takes one, so the free case is one compare-and-swap to take and one
// exchange to give back, inline, where std::mutex costs two calls into the C
// library and its checks of the mutex's kind.
//
// The classic three-state futex mutex. The word is 0 when free, 1 when held,
// 2 when held and another thread may be asleep on it. A taker that finds it
// held stores 2 and sleeps in the kernel only while the word still reads 2
// (the kernel checks that atomically with going to sleep); woken, it takes
// the word by exchanging 2 in again, since others may still sleep. Giving
// back exchanges 0 in and wakes one sleeper when the word was 2. No wake-up
// can be missed and nobody polls.
#pragma once

#include <atomic>
#include <cstdint>

namespace nlimpl {

class SocketLock {
public:
    SocketLock() = default;
    SocketLock(const SocketLock&) = delete;
    SocketLock& operator=(const SocketLock&) = delete;

    void lock() {
        uint32_t seen = kFree;
        if (!word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            [[unlikely]] {
            WaitAndLock(seen);
        }
    }
    bool try_lock() {
        uint32_t seen = kFree;
        return word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() {
        if (word_.exchange(kFree, std::memory_order_release) == kContended) [[unlikely]] WakeOne();
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kContended = 2;

    // The contended paths, out of line; seen is what the failed take found.
    void WaitAndLock(uint32_t seen);
    void WakeOne();

    std::atomic<uint32_t> word_{kFree};
};

}  // namespace nlimpl
