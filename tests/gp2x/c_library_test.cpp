// The C library of the GP2X toolchain, on what the engine and its tests lean
// on: threads without a thread register, locks and atomics without futex or
// kernel helpers, the clocks of Linux 2.4, 64-bit file offsets and
// struct stat64 in the old ABI's layout, sockets through socketcall, and the
// exit status of a process whose other threads are still running. Run under
// qemu-arm -cpu ti925t; every system call the suite makes is checked
// against Linux 2.4.25 afterwards (tools/gp2x/check_linux24.py).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
    int started;
    unsigned long ticks;
    long long wallUs, monoUs;
};
extern "C" long long __mono24_advance(Mono24* m, long long wallUs, unsigned long ticks);

namespace {

// Linux 2.4 has no monotonic clock: the library's follows the wall clock
// while the clock ticks since boot (1/100 s) agree with it, and the ticks
// when they do not, so a step of the wall clock moves it by the time that
// really passed.
TEST(Gp2xCLibrary, MonotonicClockRidesOutStepsOfTheWallClock) {
    constexpr long long kHour = 3600LL * 1000000;
    struct Reading {
        long long wallUs;
        unsigned long ticks;
        long long expectedMonoUs;
    };
    // Starts at the ticks since boot (500 ticks: 5 s).
    const Reading readings[] = {
        {1000000000000LL, 500, 5000000},
        {1000000016667LL, 501, 5016667},          // a frame later: the wall clock's microseconds
        {1000000033000LL, 503, 5033000},          // within two ticks of each other: still the wall clock
        {1000000033000LL + kHour, 505, 5053000},  // set an hour ahead: the two ticks that passed
        {1000000043000LL + kHour, 506, 5063000},  // the wall clock again, from where it is now
        {999999000000LL, 507, 5073000},           // set back: one tick, never backwards
        {999999000500LL, 507, 5073500},
    };
    Mono24 m{};
    for (const Reading& r : readings) {
        EXPECT_EQ(__mono24_advance(&m, r.wallUs, r.ticks), r.expectedMonoUs) << "at wall " << r.wallUs;
    }
    // The ticks wrap after 497 days; the clock goes on.
    constexpr long long kLast = 4294967295LL * 10000;
    const Reading wrapping[] = {
        {2000000000000LL, 4294967295ul, kLast},
        {2000000010000LL, 0, kLast + 10000},
        {2000000020000LL + kHour, 1, kLast + 20000},
    };
    Mono24 w{};
    for (const Reading& r : wrapping) {
        EXPECT_EQ(__mono24_advance(&w, r.wallUs, r.ticks), r.expectedMonoUs) << "at wall " << r.wallUs;
    }

    // The real clock never goes back.
    timespec last{};
    clock_gettime(CLOCK_MONOTONIC, &last);
    for (int i = 0; i < 10000; ++i) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        ASSERT_TRUE(now.tv_sec > last.tv_sec || (now.tv_sec == last.tv_sec && now.tv_nsec >= last.tv_nsec));
        last = now;
    }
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
