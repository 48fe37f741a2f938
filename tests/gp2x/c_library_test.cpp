// The C library of the GP2X toolchain, on what the engine and its tests lean
// on: threads without a thread register, locks and atomics without futex or
// kernel helpers, the clocks of Linux 2.4, 64-bit file offsets and
// struct stat64 and struct flock64 in the old ABI's layout, sockets through
// socketcall, and the exit status of a process whose other threads are
// still running (tests/gp2x/threads_test.cpp has the rest of threads). Run under
// qemu-arm -cpu ti925t; every system call the suite makes is checked
// against Linux 2.4.25 afterwards (tools/gp2x/checks/syscalls.py).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

thread_local int tThreadValue = 0;

struct StackResult {
    size_t stackBytes;  // in: the thread's stack
    pthread_t self;
    int threadValue;
    int error;
};

// Uses most of its stack, so that the stack pointer visits every megabyte
// the stack spans, and reads its thread's values at the deepest point.
void UseStack(size_t bytes, StackResult& result) {
    if (bytes > 16 * 1024) {
        volatile char frame[8 * 1024];
        frame[0] = 1;
        frame[sizeof frame - 1] = frame[0];
        UseStack(bytes - sizeof frame, result);
        result.error += frame[sizeof frame - 1] - 1;  // the frame lives past the call
        return;
    }
    sched_yield();
    result.self = pthread_self();
    result.threadValue = tThreadValue;
    result.error = errno;
}

void* RecordThread(void* arg) {
    auto* result = static_cast<StackResult*>(arg);
    tThreadValue = static_cast<int>(reinterpret_cast<uintptr_t>(&arg) & 0xffff) + 1;
    errno = tThreadValue;
    UseStack(result->stackBytes * 3 / 4, *result);
    return nullptr;
}

// Each thread finds its own thread pointer from its stack: its thread-local
// values and errno stay its own, on small stacks and on stacks of several
// megabytes, through rounds that reuse the stacks of joined and detached
// threads.
TEST(Gp2xCLibrary, EveryThreadKeepsItsOwnThreadPointer) {
    tThreadValue = -1;
    errno = 0;
    std::atomic<int> detachedDone{0};
    for (int round = 0; round < 3; ++round) {
        constexpr size_t kStacks[] = {64 * 1024, 256 * 1024, 1024 * 1024, 3 * 1024 * 1024 + 4096};
        std::vector<pthread_t> threads;
        std::vector<StackResult> results(8);
        for (size_t i = 0; i < results.size(); ++i) {
            results[i].stackBytes = kStacks[i % 4];
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, kStacks[i % 4]);
            pthread_t t;
            ASSERT_EQ(pthread_create(&t, &attr, RecordThread, &results[i]), 0);
            pthread_attr_destroy(&attr);
            threads.push_back(t);
        }
        for (int i = 0; i < 4; ++i) {
            std::thread([&detachedDone] {
                tThreadValue = 99;
                detachedDone.fetch_add(1);
            }).detach();
        }
        std::set<pthread_t> selves;
        for (size_t i = 0; i < threads.size(); ++i) {
            ASSERT_EQ(pthread_join(threads[i], nullptr), 0);
            EXPECT_EQ(results[i].self, threads[i]);
            EXPECT_EQ(results[i].threadValue, results[i].error);
            EXPECT_NE(results[i].threadValue, 0);
            selves.insert(results[i].self);
        }
        EXPECT_EQ(selves.size(), threads.size());
    }
    while (detachedDone.load() < 12) std::this_thread::yield();
    EXPECT_EQ(tThreadValue, -1);
    EXPECT_EQ(errno, 0);
}

// Exceptions keep their state per thread.
TEST(Gp2xCLibrary, ExceptionsInSeveralThreadsAtOnce) {
    std::atomic<int> caught{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&caught, t] {
            for (int i = 0; i < 200; ++i) {
                try {
                    throw std::runtime_error(std::to_string(t * 1000 + i));
                } catch (const std::runtime_error& e) {
                    if (std::stoi(e.what()) == t * 1000 + i) caught.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(caught.load(), 800);
}

// Atomics of 8 and 32 bits, libgcc's 64-bit ones, a mutex and a condition
// variable under contention: the counts come out exact. (std::atomic of 64
// bits would need libatomic, which the toolchain leaves out: nothing here
// uses one.)
TEST(Gp2xCLibrary, AtomicsAndLocksUnderContention) {
    constexpr int kThreads = 4, kRounds = 20000;
    std::atomic<uint8_t> small{0};
    std::atomic<int32_t> word{0};
    int64_t wide = 0;
    std::mutex mutex;
    int64_t locked = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                small.fetch_add(1);
                word.fetch_add(3);
                __sync_fetch_and_add(&wide, int64_t{1} << 33);
                const std::lock_guard<std::mutex> lock(mutex);
                ++locked;
            }
        });
    }
    // Ping-pong between two threads through one condition variable.
    std::condition_variable turn;
    int ball = 0;
    std::thread partner([&] {
        for (int i = 0; i < 200; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            turn.wait(lock, [&] { return ball % 2 == 1; });
            ++ball;
            turn.notify_all();
        }
    });
    for (int i = 0; i < 200; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        turn.wait(lock, [&] { return ball % 2 == 0; });
        ++ball;
        turn.notify_all();
    }
    partner.join();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(small.load(), static_cast<uint8_t>(kThreads * kRounds));
    EXPECT_EQ(word.load(), 3 * kThreads * kRounds);
    EXPECT_EQ(__sync_fetch_and_add(&wide, 0), (int64_t{1} << 33) * kThreads * kRounds);
    EXPECT_EQ(locked, int64_t{kThreads} * kRounds);
    EXPECT_EQ(ball, 400);
}

timespec MillisecondsAfter(timespec t, long ms) {
    t.tv_nsec += ms * 1000 * 1000;
    t.tv_sec += t.tv_nsec / 1000000000;
    t.tv_nsec %= 1000000000;
    return t;
}

// Waits with a time limit end when it has passed, on either clock.
TEST(Gp2xCLibrary, TimedWaitsEndWhenTheirTimeHasPassed) {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    const auto start = Clock::now();
    EXPECT_EQ(never.wait_for(lock, std::chrono::milliseconds(60)), std::cv_status::timeout);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
    lock.unlock();

    sem_t semaphore;
    sem_init(&semaphore, 0, 0);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const timespec until = MillisecondsAfter(now, 40);
    EXPECT_EQ(sem_timedwait(&semaphore, &until), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    sem_destroy(&semaphore);

    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const timespec target = MillisecondsAfter(before, 30);
    EXPECT_EQ(clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr), 0);
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_TRUE(after.tv_sec > target.tv_sec || (after.tv_sec == target.tv_sec && after.tv_nsec >= target.tv_nsec));
}

}  // namespace

// The C library's monotonic clock: state and step, as it keeps them.
struct Mono24 {
    unsigned hz;  // the rate the kernel's ticks count at
    int started;
    unsigned long ticks;
    long long wallUs, monoUs;
};
extern "C" long long __mono24_advance(Mono24* m, long long wallUs, unsigned long ticks);

namespace {

// Linux 2.4 has no monotonic clock: the library's follows the wall clock
// while the clock ticks since boot agree with it to within two ticks, and
// the ticks when they do not, so a step of the wall clock moves it by the
// time that really passed. The ticks count at the kernel's own rate
// (AT_CLKTCK), whatever it is.
TEST(Gp2xCLibrary, MonotonicClockRidesOutStepsOfTheWallClockAtAnyTickRate) {
    constexpr long long kHour = 3600LL * 1000000, kDay = 24 * kHour;
    struct Step {
        const char* what;
        long long wallUs;          // the wall clock moves by
        double seconds;            // while this much time passes, which the ticks count
        long long expectedUs[4];   // the monotonic clock moves by, at 100, 128, 200 and 1000 Hz
    };
    const unsigned rates[] = {100, 128, 200, 1000};
    const Step steps[] = {
        {"a frame", 16667, 0.016667, {16667, 16667, 16667, 16667}},
        {"set an hour ahead", kHour, 0.020, {20000, 15625, 20000, 20000}},
        {"the wall clock again", 10000, 0.010, {10000, 10000, 10000, 10000}},
        {"set a day back", -kDay, 0.010, {10000, 15625, 10000, 10000}},
        {"within a tick", 500, 0.0, {500, 500, 500, 500}},
        {"a wall clock that runs fast", 1000000, 0.5, {500000, 500000, 500000, 500000}},
        {"and agrees again", 40000, 0.040, {40000, 40000, 40000, 40000}},
    };
    for (size_t r = 0; r < std::size(rates); ++r) {
        const unsigned hz = rates[r];
        Mono24 m{hz, 0, 0, 0, 0};
        long long wall = 1000000000000LL;
        double elapsed = 5.0;  // since boot: the clock starts at the ticks
        unsigned long ticks = static_cast<unsigned long>(elapsed * hz);
        long long expected = 5000000;
        EXPECT_EQ(__mono24_advance(&m, wall, ticks), expected) << hz << " Hz, at start";
        for (const Step& step : steps) {
            wall += step.wallUs;
            elapsed += step.seconds;
            ticks = static_cast<unsigned long>(elapsed * hz + 1e-9);  // whole ticks, as the kernel counts
            expected += step.expectedUs[r];
            EXPECT_EQ(__mono24_advance(&m, wall, ticks), expected) << hz << " Hz, " << step.what;
        }
    }

    // The ticks wrap after 2^32 of them; the clock goes on.
    Mono24 w{100, 0, 0, 0, 0};
    constexpr long long kLast = 4294967295LL * 10000;
    EXPECT_EQ(__mono24_advance(&w, 2000000000000LL, 4294967295ul), kLast);
    EXPECT_EQ(__mono24_advance(&w, 2000000010000LL, 0), kLast + 10000);
    EXPECT_EQ(__mono24_advance(&w, 2000000020000LL + kHour, 1), kLast + 20000);
}

// The real clock never goes back, and keeps time with the kernel's ticks at
// the rate the kernel gives (times() and sysconf(_SC_CLK_TCK)).
TEST(Gp2xCLibrary, MonotonicClockKeepsTheKernelsTime) {
    EXPECT_EQ(sysconf(_SC_CLK_TCK), static_cast<long>(getauxval(AT_CLKTCK)));
    timespec last{};
    clock_gettime(CLOCK_MONOTONIC, &last);
    for (int i = 0; i < 10000; ++i) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        ASSERT_TRUE(now.tv_sec > last.tv_sec || (now.tv_sec == last.tv_sec && now.tv_nsec >= last.tv_nsec));
        last = now;
    }
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    tms unused{};
    const clock_t ticksBefore = times(&unused);
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock_gettime(CLOCK_MONOTONIC, &after);
    const clock_t ticksAfter = times(&unused);
    const double byClock = static_cast<double>(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
    const double byTicks = static_cast<double>(ticksAfter - ticksBefore) * tick;
    EXPECT_NEAR(byClock, byTicks, 2 * tick) << "monotonic " << byClock << " s, kernel ticks " << byTicks << " s";
}

// Offsets past 4 GiB go to the kernel in the old ABI's registers, and
// struct stat64 comes back in its layout (the size at offset 44).
TEST(Gp2xCLibrary, FilesPastFourGigabytes) {
    char path[] = "/tmp/gp2x-large-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    constexpr off_t kFar = (off_t{5} << 30) + 3;
    const char text[] = "far";
    ASSERT_EQ(pwrite(fd, text, 3, kFar), 3);
    struct stat viaFd {}, viaPath {}, viaLink {};
    ASSERT_EQ(fstat(fd, &viaFd), 0);
    ASSERT_EQ(stat(path, &viaPath), 0);
    ASSERT_EQ(lstat(path, &viaLink), 0);
    for (const struct stat& s : {viaFd, viaPath, viaLink}) {
        EXPECT_EQ(s.st_size, kFar + 3);
        EXPECT_TRUE(S_ISREG(s.st_mode));
        EXPECT_EQ(s.st_nlink, 1u);
        EXPECT_EQ(s.st_uid, getuid());
        EXPECT_GT(s.st_mtime, 1500000000);
    }
    EXPECT_EQ(viaFd.st_ino, viaPath.st_ino);
    char back[4] = {};
    EXPECT_EQ(pread(fd, back, 3, kFar), 3);
    EXPECT_STREQ(back, "far");
    EXPECT_EQ(lseek(fd, 0, SEEK_END), kFar + 3);
    ASSERT_EQ(ftruncate(fd, off_t{6} << 30), 0);
    ASSERT_EQ(fstat(fd, &viaFd), 0);
    EXPECT_EQ(viaFd.st_size, off_t{6} << 30);
    close(fd);
    ASSERT_EQ(truncate(path, 7), 0);
    ASSERT_EQ(stat(path, &viaPath), 0);
    EXPECT_EQ(viaPath.st_size, 7);
    unlink(path);

    // Directory walks and removal, as the engine's file code does them.
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("gp2x-tree-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "a" / "b");
    { std::FILE* f = std::fopen((root / "a" / "b" / "c.txt").c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    int entries = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) entries += entry.exists();
    EXPECT_EQ(entries, 3);
    EXPECT_EQ(std::filesystem::remove_all(root), 4u);
    EXPECT_FALSE(std::filesystem::exists(root));
}

// A call whose number is only known at run time goes through the indirect
// call, syscall (113), but mmap2, which Linux 2.4 takes only as a call of
// its own: through the indirect call its page offset would be lost.
TEST(Gp2xCLibrary, MapThroughACallNumberKnownAtRunTime) {
    volatile long mmap2 = SYS_mmap2;  // not a constant for the compiler
    constexpr size_t kPage = 4096;
    char path[] = "/tmp/gp2x-map-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    for (char page = 0; page < 3; ++page) {
        const std::vector<char> bytes(kPage, page);
        ASSERT_EQ(write(fd, bytes.data(), kPage), static_cast<ssize_t>(kPage));
    }
    auto* third = static_cast<char*>(
        reinterpret_cast<void*>(syscall(mmap2, 0, kPage, PROT_READ, MAP_PRIVATE, fd, 2)));  // offset in pages
    ASSERT_NE(third, MAP_FAILED) << std::strerror(errno);
    EXPECT_EQ(third[0], 2);
    EXPECT_EQ(third[kPage - 1], 2);
    munmap(third, kPage);
    auto* anonymous = static_cast<char*>(reinterpret_cast<void*>(
        syscall(mmap2, 0, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)));
    ASSERT_NE(anonymous, MAP_FAILED) << std::strerror(errno);
    anonymous[3 * kPage - 1] = 1;
    munmap(anonymous, 3 * kPage);
    close(fd);
}

// Record locks go to the kernel in the old ABI's struct flock64 (l_start at
// offset 4) and come back from it: another process sees a lock past 4 GiB
// with its range and owner, and is refused it.
TEST(Gp2xCLibrary, RecordLocksBetweenProcesses) {
    char path[] = "/tmp/gp2x-lock-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    constexpr off_t kFar = (off_t{5} << 30) + 100;
    flock held{};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    held.l_start = kFar;
    held.l_len = 50;
    ASSERT_EQ(fcntl(fd, F_SETLK, &held), 0) << std::strerror(errno);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        flock probe{};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = kFar + 20;
        probe.l_len = 10;
        if (fcntl(fd, F_GETLK, &probe) != 0) _exit(1);
        if (probe.l_type != F_WRLCK || probe.l_start != kFar || probe.l_len != 50 || probe.l_pid != getppid()) _exit(2);
        flock free{};
        free.l_type = F_WRLCK;
        free.l_whence = SEEK_SET;
        free.l_start = 0;
        free.l_len = 10;
        if (fcntl(fd, F_SETLK, &free) != 0) _exit(3);
        flock taken = held;
        if (fcntl(fd, F_SETLK, &taken) == 0 || (errno != EAGAIN && errno != EACCES)) _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "1: no lock seen, 2: the lock seen wrong, 3: a free range refused, 4: the held range granted; got "
        << WEXITSTATUS(status);
    close(fd);
}

// What a handler on an alternate signal stack finds of its thread.
struct OnAltStack {
    pthread_t self;
    int threadValue;
    uintptr_t local;
};
thread_local OnAltStack* tOnAltStack = nullptr;
thread_local int tAltValue = 0;

void RecordOnAltStack(int) {
    int local = 0;
    if (tOnAltStack != nullptr) *tOnAltStack = {pthread_self(), tAltValue, reinterpret_cast<uintptr_t>(&local)};
}

// A signal handler on an alternate stack finds its own thread (the library
// finds the thread from the megabyte of the stack pointer), in the main
// thread and in others. An alternate stack in a megabyte where another
// thread has its stack or alternate stack is refused rather than taken for
// that thread's.
TEST(Gp2xCLibrary, HandlersOnAlternateStacksFindTheirThread) {
    constexpr size_t kMegabyte = 1 << 20, kAltSize = 64 * 1024;
    struct sigaction action{};
    action.sa_handler = RecordOnAltStack;
    action.sa_flags = SA_ONSTACK;
    struct sigaction old{};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    auto check = [](int value) {
        std::unique_ptr<char, decltype(&std::free)> alt(static_cast<char*>(std::aligned_alloc(kMegabyte, kAltSize)),
                                                        &std::free);
        stack_t ss{};
        ss.ss_sp = alt.get();
        ss.ss_size = kAltSize;
        if (sigaltstack(&ss, nullptr) != 0) return std::string("sigaltstack: ") + std::strerror(errno);
        OnAltStack seen{};
        tOnAltStack = &seen;
        tAltValue = value;
        raise(SIGUSR1);
        tOnAltStack = nullptr;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        const auto low = reinterpret_cast<uintptr_t>(alt.get());
        if (seen.local < low || seen.local >= low + kAltSize) return std::string("not on the alternate stack");
        if (!pthread_equal(seen.self, pthread_self())) return std::string("another thread's pthread_self");
        if (seen.threadValue != value) return std::string("another thread's thread-local value");
        return std::string();
    };
    EXPECT_EQ(check(1), "");
    std::vector<std::string> results(3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back([&results, &check, i] { results[i] = check(i + 2); });
    for (std::thread& t : threads) t.join();
    for (const std::string& r : results) EXPECT_EQ(r, "");

    // In the main thread's stack; in the megabyte of the main thread's
    // alternate stack.
    char onMainStack[kAltSize];
    std::unique_ptr<char, decltype(&std::free)> mainAlt(static_cast<char*>(std::aligned_alloc(kMegabyte, 2 * kAltSize)),
                                                          &std::free);
    stack_t ss{};
    ss.ss_sp = mainAlt.get();
    ss.ss_size = kAltSize;
    ASSERT_EQ(sigaltstack(&ss, nullptr), 0);
    for (char* place : {onMainStack, mainAlt.get() + kAltSize}) {
        int refused = 0;
        std::thread([&] {
            stack_t other{};
            other.ss_sp = place;
            other.ss_size = kAltSize;
            refused = sigaltstack(&other, nullptr) == 0 ? 0 : errno;
        }).join();
        EXPECT_EQ(refused, ENOMEM);
    }
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    sigaction(SIGUSR1, &old, nullptr);
}

void* RecordSelf(void* arg) {
    auto* result = static_cast<StackResult*>(arg);
    tThreadValue = 77;
    result->self = pthread_self();
    result->threadValue = tThreadValue;
    return nullptr;
}

// A thread on a stack its creator gives runs as itself when the stack is
// memory of its own; one in the megabytes of another thread's stack (here
// the main thread's) is refused rather than run as the other thread.
TEST(Gp2xCLibrary, ThreadsOnStacksTheCallerGives) {
    constexpr size_t kMegabyte = 1 << 20;
    void* own = std::aligned_alloc(kMegabyte, kMegabyte);
    ASSERT_NE(own, nullptr);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, own, kMegabyte);
    StackResult result{};
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, RecordSelf, &result), 0);
    ASSERT_EQ(pthread_join(t, nullptr), 0);
    EXPECT_TRUE(pthread_equal(result.self, t));
    EXPECT_EQ(result.threadValue, 77);
    pthread_attr_destroy(&attr);
    std::free(own);

    tThreadValue = 5;
    alignas(16) char onMainStack[128 * 1024];
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, onMainStack, sizeof onMainStack);
    const int created = pthread_create(&t, &attr, RecordSelf, &result);
    if (created == 0) pthread_join(t, nullptr);
    EXPECT_EQ(created, EAGAIN);
    EXPECT_EQ(tThreadValue, 5);
    pthread_attr_destroy(&attr);
}

// memmove moves words in blocks where it can: against a plain copy through
// a scratch buffer, every length, overlap, direction and alignment near
// the block size, and long overlapping moves like the snake's history.
TEST(Gp2xCLibrary, MemmoveMovesLikeAPlainCopy) {
    std::mt19937 random(7);
    std::vector<unsigned char> buffer(100 * 1024 + 256), expected, scratch;
    auto check = [&](size_t from, size_t to, size_t length) {
        for (unsigned char& b : buffer) b = static_cast<unsigned char>(random());
        expected = buffer;
        scratch.assign(buffer.begin() + from, buffer.begin() + from + length);
        std::copy(scratch.begin(), scratch.end(), expected.begin() + to);
        ASSERT_EQ(std::memmove(buffer.data() + to, buffer.data() + from, length), buffer.data() + to);
        ASSERT_EQ(buffer, expected) << "from " << from << " to " << to << " length " << length;
    };
    for (size_t length : {0, 1, 3, 31, 32, 63, 64, 65, 95, 127, 128, 131, 200}) {
        for (size_t from = 40; from < 48; ++from) {
            for (size_t to : {size_t{0}, from - 33, from - 16, from - 4, from - 1, from, from + 1, from + 4, from + 16,
                              from + 33, size_t{300}}) {
                check(from, to, length);
            }
        }
    }
    check(0, 16, 80 * 1024);  // the snake's history, one position back
    check(16, 0, 80 * 1024);
    check(3, 1, 100 * 1024);
    check(1, 3, 100 * 1024);
}

// Sockets go through socketcall, on loopback.
TEST(Gp2xCLibrary, SocketsOnLoopback) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const int on = 1;
    EXPECT_EQ(setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    EXPECT_NE(fcntl(client, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    EXPECT_EQ(send(client, "NL\0\3abc", 7, MSG_NOSIGNAL), 7);
    char got[8] = {};
    EXPECT_EQ(recv(server, got, 7, MSG_WAITALL), 7);
    EXPECT_EQ(std::string(got + 4, 3), "abc");
    shutdown(client, SHUT_WR);
    EXPECT_EQ(recv(server, got, sizeof got, 0), 0);
    for (int s : {client, server, listener}) close(s);
}

// A process ends with the status it gave, whichever thread gave it and
// whatever its other threads were doing.
TEST(Gp2xCLibrary, ExitEndsEveryThreadWithTheProcessStatus) {
    struct Case {
        const char* name;
        void (*child)();
        int status;
    };
    const Case cases[] = {
        {"main thread exits while another sleeps",
         [] {
             std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(30)); }).detach();
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             std::exit(7);
         },
         7},
        {"a thread exits while the main thread waits for it",
         [] {
             std::thread worker([] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                 std::exit(9);
             });
             worker.join();
             std::exit(1);
         },
         9},
        {"main thread exits while another waits on a lock",
         [] {
             static std::mutex held;
             held.lock();
             std::thread([] { held.lock(); }).detach();
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             std::_Exit(5);
         },
         5},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) c.child();
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid) << c.name;
        EXPECT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.name;
    }
}

}  // namespace
