#include "net/socket_lock.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "raw_peer.h"
#include "support/task_state.h"

namespace {

using nettest::WaitFor;

// Threads taking the lock by lock and by try_lock, some of them giving up
// the processor while they hold it so that the others find it taken and
// sleep: never two inside at once, and no increment lost.
TEST(SocketLock, OneHolderAtATimeUnderContention) {
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    nlimpl::SocketLock lock;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int counter = 0;  // guarded by lock only
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if ((i + t) % 3 == 0) {
                    while (!lock.try_lock()) sched_yield();
                } else {
                    lock.lock();
                }
                if (inside.fetch_add(1) != 0) overlapped = true;
                ++counter;
                if (i % 16 == 0) sched_yield();
                inside.fetch_sub(1);
                lock.unlock();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, kThreads * kEach);
}

// A second taker sleeps in the kernel while the lock is held, and the
// holder's giving back wakes it; then the lock is free again.
TEST(SocketLock, AWaiterSleepsUntilTheHolderGivesBack) {
    nlimpl::SocketLock lock;
    lock.lock();
    std::atomic<pid_t> waiter{0};
    std::atomic<bool> took{false};
    std::thread second([&] {
        waiter = gettid();
        std::lock_guard<nlimpl::SocketLock> guard(lock);
        took = true;
    });
    ASSERT_TRUE(WaitFor([&] { return waiter != 0 && TaskState(waiter) == 'S'; }));
    EXPECT_FALSE(took);
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    second.join();
    EXPECT_TRUE(took);
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

}  // namespace
