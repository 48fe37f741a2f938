// What waiting costs the game on the GP2X, in two parts.
//
// "cost": Linux 2.4 has no futex: the C library puts a thread that waits for
// a lock, a condition or another thread to sleep on a signal of its own
// until it is woken (tools/gp2x/toolchain/threads_on_linux24.md); a library
// that watched the word itself would take cycles from the game. On the
// device's one core every cycle a waiter spends is taken from the game, so
// the game's work is timed alone and beside each kind of waiter, in turns,
// and the ratio printed (1.00: costs nothing). Meaningful on one core: run it
// pinned, as tools/gp2x/checks/measure_waiting.sh does (taskset -c 0
// qemu-arm -cpu ti925t).
//
// "round-trips": how soon a thread runs. A thread is made and joined, by the
// main thread and by another, spaced out and back to back, four at once,
// fresh and after many made before; for scale, a process forked and waited
// for. Two threads hand a turn back and forth through a condition
// variable, a pair of semaphores and, for the kernel's own wake, a pair of
// pipes. Each is timed idle and beside one and two threads that never
// block (the game's busy loop): the median and the upper quartile of the
// rounds. Linux 2.4 runs a woken or new thread at once only while its count
// of time slice is above the busy threads', else it waits for the end of
// their slices (60 ms each); a clone takes half of its maker's count.
// Meaningful on the real 2.4 kernel, on a machine whose clock counts
// instructions (measure_waiting.sh --linux24).
#include <pthread.h>
#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// ---- cost ------------------------------------------------------------------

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

void Cost() {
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
}

// ---- round trips -----------------------------------------------------------

double NowMs() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

// A partner thread that answers each turn it is handed, through one kind of
// wait, until told to stop; the main thread times a turn there and back.
struct Exchange {
    virtual ~Exchange() = default;
    virtual void Serve() = 0;       // the partner: answers turns until stopped
    virtual void RoundTrip() = 0;   // the main thread: one turn there and back
    virtual void Stop() = 0;        // the main thread: ends Serve
};

struct ConditionExchange : Exchange {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t there = PTHREAD_COND_INITIALIZER, back = PTHREAD_COND_INITIALIZER;
    int turn = 0;  // 1: the partner's, 2: answered, 3: stop
    void Serve() override {
        pthread_mutex_lock(&m);
        for (;;) {
            while (turn == 0 || turn == 2) pthread_cond_wait(&there, &m);
            if (turn == 3) break;
            turn = 2;
            pthread_cond_signal(&back);
        }
        pthread_mutex_unlock(&m);
    }
    void RoundTrip() override {
        pthread_mutex_lock(&m);
        turn = 1;
        pthread_cond_signal(&there);
        while (turn != 2) pthread_cond_wait(&back, &m);
        pthread_mutex_unlock(&m);
    }
    void Stop() override {
        pthread_mutex_lock(&m);
        turn = 3;
        pthread_cond_signal(&there);
        pthread_mutex_unlock(&m);
    }
};

struct SemaphoreExchange : Exchange {
    sem_t there, back;
    std::atomic<bool> stop{false};
    SemaphoreExchange() {
        sem_init(&there, 0, 0);
        sem_init(&back, 0, 0);
    }
    void Serve() override {
        for (;;) {
            sem_wait(&there);
            if (stop) break;
            sem_post(&back);
        }
    }
    void RoundTrip() override {
        sem_post(&there);
        sem_wait(&back);
    }
    void Stop() override {
        stop = true;
        sem_post(&there);
    }
};

// The kernel's own wake, for scale: a byte each way through pipes.
struct PipeExchange : Exchange {
    int there[2], back[2];
    PipeExchange() {
        if (pipe(there) != 0 || pipe(back) != 0) std::perror("pipe");
    }
    ~PipeExchange() override {
        for (int fd : {there[0], there[1], back[0], back[1]}) close(fd);
    }
    void Serve() override {
        char c;
        while (read(there[0], &c, 1) == 1 && c == 't') (void)!write(back[1], &c, 1);
    }
    void RoundTrip() override {
        char c = 't';
        (void)!write(there[1], &c, 1);
        (void)!read(back[0], &c, 1);
    }
    void Stop() override { (void)!write(there[1], "s", 1); }
};

void* ServeExchange(void* e) {
    static_cast<Exchange*>(e)->Serve();
    return nullptr;
}

void* Nothing(void*) { return nullptr; }

// Threads that compute without ever blocking, until told to stop.
std::atomic<bool> gStopBusy{false};
void* Busy(void*) {
    volatile uint32_t x = 1;
    while (!gStopBusy.load(std::memory_order_relaxed)) {
        for (int i = 0; i < 1000; ++i) x = x * 1664525u + 1013904223u;
    }
    return nullptr;
}

struct Figures {
    double median, upperQuartile;
};

// Rounds of one measure. Spaced out, the caller sleeps before each, as a
// thread of the game's does between the events it serves: each round
// starts from a sleep, where the kernel's counts of the threads' time
// slices stand as they would. Back to back, one round follows another.
Figures TimeRounds(const std::function<void()>& round, bool spaced) {
    constexpr int kRounds = 41;
    std::vector<double> ms;
    for (int i = 0; i < kRounds; ++i) {
        if (spaced) usleep(5000);
        const double from = NowMs();
        round();
        ms.push_back(NowMs() - from);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[kRounds / 2], ms[kRounds * 3 / 4]};
}

// A thread made and joined; count of them made at once, then joined.
void CreateAndJoin(int count) {
    pthread_t t[4];
    for (int i = 0; i < count; ++i) pthread_create(&t[i], nullptr, Nothing, nullptr);
    for (int i = 0; i < count; ++i) pthread_join(t[i], nullptr);
}

void ForkAndWait() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
}

// Rounds timed by a thread of their own (the main thread waits for it).
struct ByAThread {
    const std::function<void()>* round;
    bool spaced;
    Figures figures;
};
void* TimeRoundsInAThread(void* arg) {
    auto* job = static_cast<ByAThread*>(arg);
    job->figures = TimeRounds(*job->round, job->spaced);
    return nullptr;
}

struct Measure {
    std::string name;
    std::function<void()> round;
    bool byAThread = false;  // else the main thread times it
    bool spaced = true;
};

// One measure idle, beside one busy thread and beside two.
void PrintMeasure(const Measure& m) {
    std::printf("%-56s", m.name.c_str());
    for (int busyCount = 0; busyCount <= 2; ++busyCount) {
        gStopBusy = false;
        pthread_t busy[2];
        for (int i = 0; i < busyCount; ++i) pthread_create(&busy[i], nullptr, Busy, nullptr);
        if (busyCount) usleep(100000);  // they have run through time slices of their own
        Figures f{};
        if (m.byAThread) {
            ByAThread job{&m.round, m.spaced, {}};
            pthread_t t;
            pthread_create(&t, nullptr, TimeRoundsInAThread, &job);
            pthread_join(t, nullptr);
            f = job.figures;
        } else {
            f = TimeRounds(m.round, m.spaced);
        }
        gStopBusy = true;
        for (int i = 0; i < busyCount; ++i) pthread_join(busy[i], nullptr);
        std::printf(" %8.3f %8.3f", f.median, f.upperQuartile);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void RoundTrips() {
    std::printf("%-56s %17s %17s %17s\n", "(ms: median, upper quartile)", "idle", "beside busy", "beside two busy");
    // Creation: by the main thread, which on Linux 2.4 has the C library
    // make its threads for it, and by another thread; back to back, spaced
    // out, and four at once; then again after many threads made and
    // joined.
    for (const char* after : {"", ", after 100 made"}) {
        if (*after) {
            for (int i = 0; i < 100; ++i) CreateAndJoin(1);
        }
        const auto one = [] { CreateAndJoin(1); };
        const auto four = [] { CreateAndJoin(4); };
        const Measure creations[] = {
            {std::string("create and join (main, spaced") + after + ")", one, false, true},
            {std::string("create and join (main, back to back") + after + ")", one, false, false},
            {std::string("create and join (thread, spaced") + after + ")", one, true, true},
            {std::string("create and join (thread, back to back") + after + ")", one, true, false},
            {std::string("create and join 4 (thread, spaced") + after + ")", four, true, true},
        };
        for (const Measure& m : creations) PrintMeasure(m);
    }
    PrintMeasure({"fork and wait (the kernel's)", ForkAndWait});
    ConditionExchange condition;
    SemaphoreExchange semaphore;
    PipeExchange pipes;
    const struct {
        const char* name;
        Exchange* exchange;
    } exchanges[] = {
        {"condition variable round trip", &condition},
        {"semaphore round trip", &semaphore},
        {"pipe round trip (the kernel's)", &pipes},
    };
    for (const auto& e : exchanges) {
        // The partner is made for the measure, as a game makes a thread
        // for a task: after the threads made before it.
        pthread_t partner;
        pthread_create(&partner, nullptr, ServeExchange, e.exchange);
        pthread_detach(partner);
        e.exchange->RoundTrip();  // it is up and serving
        PrintMeasure({e.name, [&e] { e.exchange->RoundTrip(); }});
        e.exchange->Stop();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool all = argc < 2;
    if (all || std::strcmp(argv[1], "cost") == 0) Cost();
    if (all || std::strcmp(argv[1], "round-trips") == 0) RoundTrips();
    return 0;
}
