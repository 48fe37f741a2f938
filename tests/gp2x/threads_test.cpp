// Threads of the GP2X's C library on Linux 2.4 (tools/gp2x/toolchain/threads_on_linux24.md):
// waits that sleep in the kernel and wake at once, every ended thread
// collected, one thread's death the whole program's, exit and exec that end
// the other threads first.
//
// Each behaviour runs as a scenario in a child: this test program again
// (/proc/self/exe), told which by PRESS_GP2X_SCENARIO. The child's status,
// what it printed and, where the kernel cannot show it by itself, its system
// calls are checked. Under qemu-arm the calls come from the log that
// tools/test.sh gp2x has qemu write for every process (QEMU_LOG=strace,
// QEMU_LOG_FILENAME=.../%d); on the GP2X's own kernel (the 2.4 runner) the
// kernel shows it: zombies in /proc, a thread's fate when another crashes,
// wake-ups against a busy thread.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/task_state.h"

namespace {

// ---- In the child ------------------------------------------------------------

int64_t NowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

// Sleeps the whole time in one nanosleep at a time (a signal the library
// takes may cut one short).
void SleepMs(int64_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000 * 1000000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Marks in the system-call log: a close of a descriptor no process has.
void Mark(int n) { syscall(SYS_close, -1000 - n); }

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void Say(const std::string& line) {
    const std::string text = line + "\n";
    (void)!write(1, text.data(), text.size());
}

// One kind of wait: a thread waits on it until the main thread releases it.
struct WaitKind {
    const char* name;
    std::function<void()> hold;     // main thread, before the waiter starts
    std::function<void()> wait;     // the waiter
    std::function<void()> release;  // main thread
    bool releasedByAnother = false;  // the release is another thread's end (gEndedUs)
};

pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gCond = PTHREAD_COND_INITIALIZER;
sem_t gSemaphore;
bool gFlag = false;
int gPipe[2];
pthread_t gSleeper;
int64_t gEndedUs = 0;  // read after the join

void* ReadOneByte(void*) {
    char c;
    (void)!read(gPipe[0], &c, 1);
    gEndedUs = NowUs();
    return nullptr;
}

const WaitKind kWaitKinds[] = {
    {"mutex", [] { pthread_mutex_lock(&gMutex); },
     [] {
         pthread_mutex_lock(&gMutex);
         pthread_mutex_unlock(&gMutex);
     },
     [] { pthread_mutex_unlock(&gMutex); }},
    {"condition", [] { gFlag = false; },
     [] {
         pthread_mutex_lock(&gMutex);
         while (!gFlag) pthread_cond_wait(&gCond, &gMutex);
         pthread_mutex_unlock(&gMutex);
     },
     [] {
         pthread_mutex_lock(&gMutex);
         gFlag = true;
         pthread_cond_signal(&gCond);
         pthread_mutex_unlock(&gMutex);
     }},
    {"timed-condition", [] { gFlag = false; },
     [] {
         timespec until{};
         clock_gettime(CLOCK_REALTIME, &until);
         until.tv_sec += 30;
         pthread_mutex_lock(&gMutex);
         while (!gFlag) pthread_cond_timedwait(&gCond, &gMutex, &until);
         pthread_mutex_unlock(&gMutex);
     },
     [] {
         pthread_mutex_lock(&gMutex);
         gFlag = true;
         pthread_cond_signal(&gCond);
         pthread_mutex_unlock(&gMutex);
     }},
    {"semaphore", [] { sem_init(&gSemaphore, 0, 0); }, [] { sem_wait(&gSemaphore); },
     [] { sem_post(&gSemaphore); }},
    // The waiter joins a thread that ends when the main thread writes a
    // byte; the release is that thread's end.
    {"join",
     [] {
         (void)!pipe(gPipe);
         pthread_create(&gSleeper, nullptr, ReadOneByte, nullptr);
     },
     [] { pthread_join(gSleeper, nullptr); },
     [] { (void)!write(gPipe[1], "x", 1); }, true},
};

struct Waiter {
    const WaitKind* kind;
    std::atomic<bool> waiting{false};
    int64_t wokeUs = 0;
};

void* Wait(void* arg) {
    auto* w = static_cast<Waiter*>(arg);
    w->waiting = true;
    w->kind->wait();
    w->wokeUs = NowUs();
    return nullptr;
}

// Busy work that makes no system call: the main thread of the game between
// two looks at the display's registers.
void Compute(int64_t ms) {
    const int64_t until = NowUs() + ms * 1000;
    volatile uint32_t x = 1;
    while (NowUs() < until) {
        for (int i = 0; i < 20000; ++i) x = x * 1664525u + 1013904223u;
    }
}

// A waiter on each kind of wait: once for a whole second between marks 1 and
// 2 (the log shows what the waiter did meanwhile), then short rounds for the
// time from the release to the waiter running again. With busy set, the main
// thread computes without blocking before and after the release instead of
// sleeping, as the game does.
void WaitScenario(const WaitKind& kind, bool busy) {
    for (int round = 0; round < 8; ++round) {
        Waiter w{&kind};
        kind.hold();
        pthread_t t;
        pthread_create(&t, nullptr, Wait, &w);
        while (!w.waiting) SleepMs(5);
        SleepMs(50);  // asleep by now
        if (round == 0 && !busy) {
            Mark(1);
            poll(nullptr, 0, 1000);  // a call no waiter makes
            Mark(2);
        } else if (busy) {
            Compute(100);
        }
        int64_t released = NowUs();
        kind.release();
        if (busy) Compute(50);
        pthread_join(t, nullptr);
        if (kind.releasedByAnother) released = gEndedUs;
        Say("woke_us " + std::to_string(w.wokeUs - released));
    }
}

// Joined and detached threads end; none is left a zombie.
void CollectScenario() {
    std::vector<pid_t> joined(20), detached(20);
    std::atomic<int> detachedDone{0};
    for (pid_t& tid : joined) {
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void* arg) -> void* {
                *static_cast<pid_t*>(arg) = ThreadId();
                return nullptr;
            },
            &tid);
        pthread_join(t, nullptr);
    }
    struct Detached {
        pid_t* tid;
        std::atomic<int>* done;
    };
    std::vector<Detached> args;
    for (pid_t& tid : detached) args.push_back({&tid, &detachedDone});
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    for (Detached& d : args) {
        pthread_t t;
        pthread_create(
            &t, &attr,
            [](void* arg) -> void* {
                auto* d = static_cast<Detached*>(arg);
                *d->tid = ThreadId();
                d->done->fetch_add(1);
                return nullptr;
            },
            &d);
    }
    while (detachedDone < 20) SleepMs(5);
    SleepMs(200);  // the last of them are past their last instruction
    for (pid_t tid : joined) Say("joined " + std::to_string(tid) + " " + TaskState(tid));
    for (pid_t tid : detached) Say("detached " + std::to_string(tid) + " " + TaskState(tid));
}

// A second thread crashes as crash does, while the main thread would run on.
void (*gCrash)();
int CrashInASecondThread(void (*crash)()) {
    gCrash = crash;
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            SleepMs(50);
            gCrash();
            return nullptr;
        },
        nullptr);
    SleepMs(10000);
    Say("main thread ran on");
    return 0;
}

void* SleepLong(void*) {
    SleepMs(60000);
    return nullptr;
}

void* SpinForever(void*) {
    volatile uint32_t x = 0;
    for (;;) x = x + 1;
    return nullptr;
}

void* LockHeldMutex(void*) {
    pthread_mutex_lock(&gMutex);
    return nullptr;
}

// Three threads that would run on: one asleep, one waiting for a lock, one
// computing. Their ids are printed and returned.
std::vector<pid_t> StartThreadsThatRunOn() {
    pthread_mutex_lock(&gMutex);
    static std::atomic<int> started{0};
    struct Start {
        void* (*f)(void*);
        std::atomic<int>* started;
        std::atomic<pid_t> tid;
    };
    std::vector<Start*> starts;
    for (void* (*f)(void*) : {SleepLong, LockHeldMutex, SpinForever}) {
        auto* s = new Start{f, &started, 0};
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void* arg) -> void* {
                auto* s = static_cast<Start*>(arg);
                s->tid = ThreadId();
                Say("thread " + std::to_string(s->tid));
                s->started->fetch_add(1);
                return s->f(nullptr);
            },
            s);
        starts.push_back(s);
    }
    while (started < 3) SleepMs(5);
    SleepMs(50);
    std::vector<pid_t> tids;
    for (const Start* s : starts) tids.push_back(s->tid);
    return tids;
}

// Runs this program again in place of this one, for the after-exec scenario,
// which looks for the threads named.
void ExecAgain(const std::vector<pid_t>& threads) {
    const std::string scenarioVar = "PRESS_GP2X_SCENARIO=after-exec";
    std::string goneVar = "PRESS_GP2X_GONE=";
    for (pid_t tid : threads) goneVar += std::to_string(tid) + ",";
    char* const argv[] = {const_cast<char*>("gp2x_tests"), nullptr};
    char* const envp[] = {const_cast<char*>(scenarioVar.c_str()), const_cast<char*>(goneVar.c_str()), nullptr};
    execve("/proc/self/exe", argv, envp);
    _exit(126);
}

const std::map<std::string, std::function<int()>>& Scenarios() {
    static const std::map<std::string, std::function<int()>> scenarios = [] {
        std::map<std::string, std::function<int()>> s;
        for (const WaitKind& kind : kWaitKinds) {
            s[std::string("wait-") + kind.name] = [&kind] {
                WaitScenario(kind, false);
                return 0;
            };
            s[std::string("busy-") + kind.name] = [&kind] {
                WaitScenario(kind, true);
                return 0;
            };
        }
        s["collect"] = [] {
            CollectScenario();
            return 0;
        };
        s["segv-in-thread"] = [] { return CrashInASecondThread([] { *static_cast<volatile int*>(nullptr) = 1; }); };
        s["abort-in-thread"] = [] { return CrashInASecondThread([] { std::abort(); }); };
        s["main-killed"] = [] {
            StartThreadsThatRunOn();
            raise(SIGKILL);
            return 0;
        };
        s["exit-with-threads"] = [] {
            StartThreadsThatRunOn();
            std::exit(7);
            return 0;
        };
        s["exit-from-thread"] = [] {
            StartThreadsThatRunOn();
            pthread_t t;
            pthread_create(
                &t, nullptr,
                [](void*) -> void* {
                    Say("thread " + std::to_string(ThreadId()));
                    std::exit(9);
                },
                nullptr);
            SleepMs(10000);
            return 0;
        };
        s["main-thread-ends-first"] = [] {
            pthread_t t;
            pthread_create(
                &t, nullptr,
                [](void*) -> void* {
                    SleepMs(200);
                    Say("last thread ends");
                    return nullptr;
                },
                nullptr);
            pthread_exit(nullptr);
            return 1;
        };
        s["exec-with-thread"] = [] {
            ExecAgain(StartThreadsThatRunOn());
            return 0;
        };
        s["exec-from-thread"] = [] {
            static std::vector<pid_t> threads = StartThreadsThatRunOn();
            pthread_t t;
            pthread_create(
                &t, nullptr,
                [](void*) -> void* {
                    threads.push_back(ThreadId());
                    ExecAgain(threads);
                    return nullptr;
                },
                nullptr);
            SleepMs(10000);
            return 0;
        };
        // The new image, as the old program's threads would see it: none of
        // them is there, not even as a zombie.
        s["after-exec"] = [] {
            std::istringstream gone(std::getenv("PRESS_GP2X_GONE") ? std::getenv("PRESS_GP2X_GONE") : "");
            std::string tid;
            int left = 0;
            while (std::getline(gone, tid, ',')) {
                const char state = TaskState(std::atoi(tid.c_str()));
                if (state != 0) Say("left " + tid + " " + state);
                left += state != 0;
            }
            Say("new image " + std::to_string(getpid()));
            return left ? 43 : 42;
        };
        return s;
    }();
    return scenarios;
}

// Runs before the tests when the program is started for a scenario.
const bool kInScenario = [] {
    const char* name = std::getenv("PRESS_GP2X_SCENARIO");
    if (name == nullptr) return false;
    const auto found = Scenarios().find(name);
    if (found == Scenarios().end()) _exit(125);
    const int status = found->second();
    _exit(status);
}();

// ---- In the test -------------------------------------------------------------------

struct ScenarioRun {
    ChildResult result;
    std::vector<std::string> log;  // the child's system calls, when qemu logged them
    bool logged = false;

    std::vector<std::string> Values(const std::string& key) const {
        std::vector<std::string> values;
        std::istringstream lines(result.output);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind(key + " ", 0) == 0) values.push_back(line.substr(key.size() + 1));
        }
        return values;
    }
    std::vector<pid_t> Threads() const {
        std::vector<pid_t> tids;
        for (const std::string& v : Values("thread")) tids.push_back(std::atoi(v.c_str()));
        return tids;
    }
    // Log lines that call name with arguments beginning args.
    std::vector<size_t> Calls(const std::string& name, const std::string& args = "") const {
        std::vector<size_t> at;
        const std::string needle = " " + name + "(" + args;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].find(needle) != std::string::npos) at.push_back(i);
        }
        return at;
    }
};

ScenarioRun RunScenario(const std::string& scenario, double seconds = 60) {
    ScenarioRun run;
    run.result = RunChild("/proc/self/exe", {}, {{"PRESS_GP2X_SCENARIO", scenario}}, seconds);
    const char* logName = std::getenv("QEMU_LOG_FILENAME");
    const char* logWhat = std::getenv("QEMU_LOG");
    if (logName != nullptr && logWhat != nullptr && std::strstr(logWhat, "strace") != nullptr) {
        std::string path = logName;
        const size_t at = path.find("%d");
        if (at != std::string::npos) {
            path.replace(at, 2, std::to_string(run.result.pid));
            std::ifstream in(path);
            std::string line;
            while (std::getline(in, line)) run.log.push_back(line);
            run.logged = !run.log.empty();
        }
    }
    return run;
}

std::string Fate(const ChildResult& r) {
    if (r.timedOut) return "still running when stopped";
    if (WIFSIGNALED(r.waitStatus)) return std::string("killed by signal ") + std::to_string(WTERMSIG(r.waitStatus));
    return "exit status " + std::to_string(WEXITSTATUS(r.waitStatus));
}

int64_t Median(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Whether a wait scenario ended well and its waiter ran, in the median of
// its eight rounds, within limitUs of its release (printed). The first
// round's wake runs code qemu has not translated yet; the median is a warm
// one.
bool WokeWithin(const ScenarioRun& run, const char* what, int64_t limitUs) {
    std::vector<int64_t> woke;
    for (const std::string& v : run.Values("woke_us")) woke.push_back(std::atoll(v.c_str()));
    EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    EXPECT_EQ(woke.size(), 8u);
    if (run.result.status != 0 || woke.size() != 8) return false;
    EXPECT_LT(Median(woke), limitUs) << "microseconds from release to running, median of 8";
    std::printf("%s: running %lld us after the release (median of 8)\n", what, static_cast<long long>(Median(woke)));
    return true;
}

// A thread that waits a second for a mutex, a condition variable (with and
// without a time limit), a semaphore or a join sleeps in the kernel the whole
// second, and runs again within a millisecond of its release.
TEST(Gp2xThreads, AWaitingThreadSleepsAndWakesAtOnce) {
    for (const WaitKind& kind : kWaitKinds) {
        SCOPED_TRACE(kind.name);
        const ScenarioRun run = RunScenario(std::string("wait-") + kind.name);
        if (!WokeWithin(run, kind.name, 1000) || !run.logged) continue;
        const std::vector<size_t> from = run.Calls("close", "-1001"), to = run.Calls("close", "-1002");
        ASSERT_EQ(from.size(), 1u);
        ASSERT_EQ(to.size(), 1u);
        // Between the marks: the main thread's one-second poll, and nothing
        // of the waiter.
        const std::regex call(std::to_string(run.result.pid) + " ([a-z_0-9]+)\\(");
        std::map<std::string, int> waiterCalls;
        int count = 0;
        for (size_t i = from[0] + 1; i < to[0]; ++i) {
            for (std::sregex_iterator m(run.log[i].begin(), run.log[i].end(), call), end; m != end; ++m) {
                const std::string name = (*m)[1];
                if (name != "poll" && name != "syscall") ++waiterCalls[name], ++count;
            }
        }
        std::string calls;
        for (const auto& [name, n] : waiterCalls) calls += " " + name + " x" + std::to_string(n);
        EXPECT_LE(count, 5) << "calls in the second:" << calls;
        std::printf("%s: %d calls in the second of waiting\n", kind.name, count);
    }
}

// Beside a main thread that computes without blocking, a released thread runs
// within one tick of the kernel's clock (10 ms), not at the end of the main
// thread's time slice.
TEST(Gp2xThreads, AWaiterBesideABusyThreadRunsWithinATick) {
    for (const WaitKind& kind : kWaitKinds) {
        SCOPED_TRACE(kind.name);
        const ScenarioRun run = RunScenario(std::string("busy-") + kind.name);
        WokeWithin(run, (std::string(kind.name) + " beside a busy thread").c_str(), 10000);
    }
}

// Every thread that ends, joined or detached, is collected: none stays a
// zombie (which only a 2.4 kernel would show), and each joined one is
// collected by its joiner (wait4 with __WCLONE in the log). A detached
// thread's end is reported to the main thread by the kernel, which qemu does
// not do: the log cannot show its collection.
TEST(Gp2xThreads, EveryEndedThreadIsCollected) {
    const ScenarioRun run = RunScenario("collect");
    ASSERT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    const std::vector<std::string> joined = run.Values("joined"), detached = run.Values("detached");
    ASSERT_EQ(joined.size(), 20u);
    ASSERT_EQ(detached.size(), 20u);
    for (const auto* list : {&joined, &detached}) {
        for (const std::string& entry : *list) EXPECT_EQ(entry.find(" Z"), std::string::npos) << "a zombie: " << entry;
    }
    if (!run.logged) return;
    for (const std::string& entry : joined) {
        const std::string tid = entry.substr(0, entry.find(' '));
        bool collected = false;
        for (size_t at : run.Calls("wait4", tid + ",")) collected |= run.log[at].find(",-2147483648,") != std::string::npos;
        EXPECT_TRUE(collected) << "no wait4(" << tid << ", ..., __WCLONE) in the log";
    }
}

// A fault or abort() in a thread other than the main one tells the main
// thread, and the program ends of that signal with every thread; the main
// thread does not run on.
TEST(Gp2xThreads, ACrashInAnyThreadEndsTheProgramWithItsSignal) {
    const struct {
        const char* scenario;
        int signal;
    } cases[] = {{"segv-in-thread", SIGSEGV}, {"abort-in-thread", SIGABRT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const ScenarioRun run = RunScenario(c.scenario, 30);
        EXPECT_TRUE(WIFSIGNALED(run.result.waitStatus) && WTERMSIG(run.result.waitStatus) == c.signal)
            << Fate(run.result) << "\n" << run.result.output;
        EXPECT_EQ(run.result.output.find("main thread ran on"), std::string::npos);
        if (!run.logged) continue;
        EXPECT_FALSE(run.Calls("tkill", std::to_string(run.result.pid) + ",32)").empty())
            << "the main thread was not told";
    }
}

// When the main thread dies, the threads it leaves go too.
TEST(Gp2xThreads, ThreadsEndWithTheMainThread) {
    const ScenarioRun run = RunScenario("main-killed", 30);
    EXPECT_TRUE(WIFSIGNALED(run.result.waitStatus) && WTERMSIG(run.result.waitStatus) == SIGKILL)
        << Fate(run.result);
    const std::vector<pid_t> threads = run.Threads();
    ASSERT_EQ(threads.size(), 3u);
    for (pid_t tid : threads) {
        char state = TaskState(tid);
        for (int i = 0; i < 100 && state != 0 && state != 'Z'; ++i) {
            SleepMs(10);
            state = TaskState(tid);
        }
        EXPECT_TRUE(state == 0 || state == 'Z') << "thread " << tid << " runs on, state " << state;
    }
}

// exit() from the main thread or another while threads run (asleep, waiting
// for a lock, computing): the status is the one given, and by the time the
// parent's wait returns every thread has ended and been collected.
TEST(Gp2xThreads, ExitEndsAndCollectsEveryThreadFirst) {
    const struct {
        const char* scenario;
        int status;
        size_t threads;
    } cases[] = {{"exit-with-threads", 7, 3}, {"exit-from-thread", 9, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const ScenarioRun run = RunScenario(c.scenario, 30);
        EXPECT_EQ(run.result.status, c.status) << Fate(run.result) << "\n" << run.result.output;
        const std::vector<pid_t> threads = run.Threads();
        ASSERT_EQ(threads.size(), c.threads);
        for (pid_t tid : threads) EXPECT_EQ(TaskState(tid), 0) << "thread " << tid << " left behind";
        if (!run.logged) continue;
        const std::vector<size_t> exits = run.Calls("exit", std::to_string(c.status) + ")");
        ASSERT_FALSE(exits.empty());
        for (pid_t tid : threads) {
            if (std::string(c.scenario) == "exit-from-thread" && tid == threads.back()) continue;  // the caller
            const std::vector<size_t> ended = run.Calls("tkill", std::to_string(tid) + ",");
            EXPECT_TRUE(!ended.empty() && ended[0] < exits.back()) << "thread " << tid << " not ended first";
        }
    }
}

// The main thread may end first (pthread_exit); the program goes on until
// its last thread ends, then ends with status 0.
TEST(Gp2xThreads, TheMainThreadMayEndFirst) {
    const ScenarioRun run = RunScenario("main-thread-ends-first", 30);
    EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    EXPECT_NE(run.result.output.find("last thread ends"), std::string::npos);
}

// exec from the main thread or another while threads run: the new program
// starts with the old program's pid and finds none of its threads left.
TEST(Gp2xThreads, ExecEndsTheOtherThreadsFirst) {
    for (const char* scenario : {"exec-with-thread", "exec-from-thread"}) {
        SCOPED_TRACE(scenario);
        const ScenarioRun run = RunScenario(scenario, 30);
        EXPECT_EQ(run.result.status, 42) << Fate(run.result) << "\n" << run.result.output;
        const std::vector<std::string> image = run.Values("new image");
        ASSERT_EQ(image.size(), 1u) << run.result.output;
        EXPECT_EQ(std::atoi(image[0].c_str()), run.result.pid);
        EXPECT_EQ(run.Threads().size(), 3u);
    }
}

}  // namespace
