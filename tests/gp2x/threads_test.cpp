// Threads of the GP2X's C library on Linux 2.4 (tools/gp2x/toolchain/threads_on_linux24.md):
// waits that sleep in the kernel and wake at once, threads made and joined
// at once beside busy ones, every ended thread collected, one thread's death
// the whole program's, exit and exec that end the other threads first, ids
// that every task takes on (an ended main thread's too), new threads that
// start as their creator is and without an alternate stack, cancellation
// beside id changes, new images with none of the library's signals
// blocked.
//
// Each behaviour runs as a scenario in a child: this test program again
// (/proc/self/exe), told which by PRESS_GP2X_SCENARIO. The child's status,
// what it printed and, where the kernel cannot show it by itself, its system
// calls are checked. Under qemu-arm the calls come from the log that
// tools/test.sh gp2x has qemu write for every process (QEMU_LOG=strace,
// QEMU_LOG_FILENAME=.../%d); on the GP2X's own kernel (the 2.4 runner) the
// kernel shows it: zombies in /proc, a thread's fate when another crashes,
// wake-ups against a busy thread, each task's ids and scheduling.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <setjmp.h>
#include <spawn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/times.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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

// Waits until ms have passed by the monotonic clock, however often signals
// cut its sleeps short: 2.4 rounds each sleep up to a tick and adds one,
// so sleeping the rest again and again may never end beside a thread that
// makes calls every task makes in a loop.
void PauseMs(int64_t ms) {
    const int64_t until = NowUs() + ms * 1000;
    while (NowUs() < until) {
        timespec slice{0, 2000000};
        nanosleep(&slice, nullptr);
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
    Say("waiter " + std::to_string(ThreadId()));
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

// Joined and detached threads end, made by the main thread and by another
// (on 2.4 the C library collects them in different ways); none is left a
// zombie.
void MakeThreadsThatEnd(pid_t* joined, pid_t* detached, int count) {
    for (int i = 0; i < count; ++i) {
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void* arg) -> void* {
                *static_cast<pid_t*>(arg) = ThreadId();
                return nullptr;
            },
            &joined[i]);
        pthread_join(t, nullptr);
    }
    struct Detached {
        pid_t* tid;
        std::atomic<int>* done;
    };
    std::atomic<int> done{0};
    std::vector<Detached> args;
    for (int i = 0; i < count; ++i) args.push_back({&detached[i], &done});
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
    while (done < count) SleepMs(5);
}

void CollectScenario() {
    static std::vector<pid_t> joined(20), detached(20);
    MakeThreadsThatEnd(joined.data(), detached.data(), 10);
    pthread_t maker;
    pthread_create(
        &maker, nullptr,
        [](void*) -> void* {
            MakeThreadsThatEnd(joined.data() + 10, detached.data() + 10, 10);
            return nullptr;
        },
        nullptr);
    pthread_join(maker, nullptr);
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


// ---- Calls beside ending threads, handlers, cancellation, exec and fork ----

// Ends a thread every few milliseconds until told to stop: detached threads
// that return at once.
std::atomic<bool> gStopEnding{false};
void* EndThreadsUntilStopped(void*) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    while (!gStopEnding) {
        pthread_t t;
        pthread_create(&t, &attr, [](void*) -> void* { return nullptr; }, nullptr);
        SleepMs(5);
    }
    return nullptr;
}

volatile sig_atomic_t gAlarms = 0;
void CountAlarm(int) { gAlarms = gAlarms + 1; }

void SetAlarmMs(int ms, int intervalMs = 0) {
    itimerval t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_usec = ms % 1000 * 1000;
    t.it_interval.tv_sec = intervalMs / 1000;
    t.it_interval.tv_usec = intervalMs % 1000 * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
}

void Handle(int sig, void (*handler)(int), int flags = SA_RESTART) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

// A call that waits a given time, and whether it ended as it would
// undisturbed.
struct TimedCall {
    const char* name;
    int ms;
    std::function<bool()> call;
};

sem_t gNeverPosted;

const TimedCall kTimedCalls[] = {
    {"nanosleep", 200,
     [] {
         timespec t{0, 200000000};
         return nanosleep(&t, nullptr) == 0;
     }},
    {"usleep", 200, [] { return usleep(200000) == 0; }},
    {"poll", 200, [] { return poll(nullptr, 0, 200) == 0; }},
    {"select", 200,
     [] {
         timeval t{0, 200000};
         return select(0, nullptr, nullptr, nullptr, &t) == 0;
     }},
    {"sleep", 1000, [] { return sleep(1) == 0; }},
    // pause returns with the program's own alarm, not before.
    {"pause", 200,
     [] {
         gAlarms = 0;
         SetAlarmMs(200);
         pause();
         return gAlarms == 1;
     }},
    // With a handler without SA_RESTART installed (SIGUSR2's).
    {"sem_timedwait", 200,
     [] {
         timespec until{};
         clock_gettime(CLOCK_REALTIME, &until);
         until.tv_nsec += 200000000;
         if (until.tv_nsec >= 1000000000) until.tv_sec++, until.tv_nsec -= 1000000000;
         return sem_timedwait(&gNeverPosted, &until) == -1 && errno == ETIMEDOUT;
     }},
};

int CallsBesideEndingThreads() {
    Handle(SIGALRM, CountAlarm);
    Handle(SIGUSR2, [](int) {}, 0);
    sem_init(&gNeverPosted, 0, 0);
    pthread_t ender;
    pthread_create(&ender, nullptr, EndThreadsUntilStopped, nullptr);
    SleepMs(20);
    for (const TimedCall& c : kTimedCalls) {
        const int64_t from = NowUs();
        const bool undisturbed = c.call();
        Say(std::string("call ") + c.name + " " + (undisturbed ? "whole" : "cut") + " " +
            std::to_string((NowUs() - from) / 1000));
    }
    gStopEnding = true;
    pthread_join(ender, nullptr);
    return 0;
}

// Handlers that call what POSIX allows in them, while the interrupted
// thread was doing the same.
volatile sig_atomic_t gHandled = 0;
sem_t gPosts;

int ClockInHandler() {
    Handle(SIGALRM, [](int) {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        gHandled = gHandled + 1;
    });
    SetAlarmMs(1, 1);
    int64_t last = 0;
    bool backwards = false;
    while (gHandled < 100) {
        const int64_t now = NowUs();
        backwards |= now < last;
        last = now;
    }
    SetAlarmMs(0);
    Say("handled " + std::to_string(gHandled) + (backwards ? " backwards" : ""));
    return 0;
}

int PostInHandler() {
    sem_init(&gPosts, 0, 0);
    sem_t own;
    sem_init(&own, 0, 0);
    Handle(SIGALRM, [](int) {
        sem_post(&gPosts);
        gHandled = gHandled + 1;
    });
    SetAlarmMs(1, 1);
    long taken = 0;
    while (gHandled < 300) {
        // The same compare-and-swap the handler does, on a semaphore of
        // the main thread's own and on the handler's.
        sem_post(&own);
        sem_wait(&own);
        if (sem_trywait(&gPosts) == 0) ++taken;
    }
    SetAlarmMs(0);
    const long handled = gHandled;
    int left = 0;
    sem_getvalue(&gPosts, &left);
    Say("posted " + std::to_string(handled) + " counted " + std::to_string(taken + left));
    return 0;
}

// Calls that every thread makes (setrlimit, setuid, setgid, setgroups)
// while four threads lock a mutex of their own in a loop (never waiting:
// the call's signal finds them anywhere, inside the library's locks too).
std::atomic<bool> gStopLocking{false};
void* LockInALoop(void*) {
    pthread_mutex_t own = PTHREAD_MUTEX_INITIALIZER;
    while (!gStopLocking) {
        pthread_mutex_lock(&own);
        pthread_mutex_unlock(&own);
    }
    return nullptr;
}

int AllThreadCallsBesideLockingThreads() {
    pthread_t lockers[4];
    for (pthread_t& t : lockers) pthread_create(&t, nullptr, LockInALoop, nullptr);
    SleepMs(20);
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    gid_t groups[64];
    const int count = getgroups(64, groups);
    int done = 0;
    for (int i = 0; i < 50; ++i) {
        done += setrlimit(RLIMIT_CORE, &core) == 0;
        done += setuid(getuid()) == 0;
        done += setgid(getgid()) == 0;
        done += setgroups(count, groups) == 0 || errno == EPERM;
    }
    gStopLocking = true;
    for (pthread_t t : lockers) pthread_join(t, nullptr);
    Say("calls " + std::to_string(done));
    return 0;
}

// A waiter whose handler waits in turn, and one whose handler jumps out.
sem_t gOuter, gInner;
sigjmp_buf gJump;

int HandlerThatWaitsDuringAWait() {
    sem_init(&gOuter, 0, 0);
    sem_init(&gInner, 0, 0);
    Handle(SIGUSR1, [](int) { sem_wait(&gInner); });
    static pthread_t mainThread = pthread_self();
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            SleepMs(100);
            pthread_kill(mainThread, SIGUSR1);  // the main thread now waits in its handler
            SleepMs(100);
            sem_post(&gOuter);  // the wait the handler interrupted
            SleepMs(100);
            sem_post(&gInner);
            return nullptr;
        },
        nullptr);
    sem_wait(&gOuter);
    Say("outer wait ended");
    pthread_join(t, nullptr);
    return 0;
}

int HandlerThatJumpsOutOfAWait() {
    sem_init(&gOuter, 0, 0);
    Handle(SIGUSR1, [](int) { siglongjmp(gJump, 1); });
    static pthread_t mainThread = pthread_self();
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            SleepMs(100);
            pthread_kill(mainThread, SIGUSR1);
            return nullptr;
        },
        nullptr);
    if (sigsetjmp(gJump, 1) == 0) sem_wait(&gOuter);
    pthread_join(t, nullptr);
    // Waits and wakes on the same semaphore go on as before.
    for (int round = 0; round < 20; ++round) {
        pthread_create(
            &t, nullptr,
            [](void*) -> void* {
                sem_wait(&gOuter);
                return nullptr;
            },
            nullptr);
        SleepMs(10);
        sem_post(&gOuter);
        pthread_join(t, nullptr);
    }
    Say("rounds done");
    return 0;
}

// A real-time thread that wants a lock a normal thread takes and gives in a
// loop, on one core.
int RealTimeBesideNormal() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    sched_param prio{};
    prio.sched_priority = 10;
    pthread_attr_setschedparam(&attr, &prio);
    static std::atomic<int> rounds{0};
    static std::atomic<bool> stop{false};
    pthread_t t;
    if (pthread_create(
            &t, &attr,
            [](void*) -> void* {
                while (!stop) {
                    SleepMs(3);
                    pthread_mutex_lock(&gMutex);
                    pthread_mutex_unlock(&gMutex);
                    rounds.fetch_add(1);
                }
                return nullptr;
            },
            nullptr) != 0) {
        Say("no real-time thread");
        return 1;
    }
    // Most of the loop inside the library's locks: the real-time thread's
    // wake-ups, a tick apart, come in while the normal one holds one.
    const int64_t until = NowUs() + 1000000;
    while (NowUs() < until) {
        for (int i = 0; i < 100; ++i) {
            pthread_mutex_lock(&gMutex);
            pthread_mutex_unlock(&gMutex);
        }
    }
    stop = true;
    pthread_join(t, nullptr);
    Say("rounds " + std::to_string(rounds.load()));
    return 0;
}

// A thread blocked in each kind of wait the library makes is cancelled.
struct CancelKind {
    const char* name;
    std::function<void()> block;  // in the thread; never returns by itself
};

int gSockets[2];
int gListener = -1;
int gNeverWritten[2];
pthread_t gNeverEnds;

// In a thread: waits on gCond for ever, giving the mutex back if cancelled.
void WaitOnTheConditionForEver() {
    pthread_mutex_lock(&gMutex);
    pthread_cleanup_push([](void*) { pthread_mutex_unlock(&gMutex); }, nullptr);
    for (;;) pthread_cond_wait(&gCond, &gMutex);
    pthread_cleanup_pop(1);
}

const CancelKind kCancelKinds[] = {
    {"condition", WaitOnTheConditionForEver},
    {"semaphore", [] { sem_wait(&gNeverPosted); }},
    {"join", [] { pthread_join(gNeverEnds, nullptr); }},
    {"recv",
     [] {
         char c;
         recv(gSockets[0], &c, 1, 0);
     }},
    {"accept", [] { accept(gListener, nullptr, nullptr); }},
};

int CancelBlocked() {
    sem_init(&gNeverPosted, 0, 0);
    (void)!pipe(gNeverWritten);
    pthread_create(
        &gNeverEnds, nullptr,
        [](void*) -> void* {
            char c;
            (void)!read(gNeverWritten[0], &c, 1);
            return nullptr;
        },
        nullptr);
    socketpair(AF_UNIX, SOCK_STREAM, 0, gSockets);
    gListener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::snprintf(where.sun_path, sizeof where.sun_path, "/tmp/gp2x-cancel-%d", static_cast<int>(getpid()));
    unlink(where.sun_path);
    bind(gListener, reinterpret_cast<sockaddr*>(&where), sizeof where);
    listen(gListener, 1);
    for (const CancelKind& kind : kCancelKinds) {
        static std::atomic<bool> ended;
        ended = false;
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void* arg) -> void* {
                pthread_cleanup_push([](void*) { ended = true; }, nullptr);
                static_cast<const CancelKind*>(arg)->block();
                pthread_cleanup_pop(0);
                return nullptr;
            },
            const_cast<CancelKind*>(&kind));
        SleepMs(100);
        pthread_cancel(t);
        for (int i = 0; i < 300 && !ended; ++i) SleepMs(10);
        if (ended) {
            void* result = nullptr;
            pthread_join(t, &result);
            Say(std::string("cancel ") + kind.name + (result == PTHREAD_CANCELED ? " ended" : " returned"));
        } else {
            Say(std::string("cancel ") + kind.name + " blocked");
        }
    }
    unlink(where.sun_path);
    return 0;
}

// exec and fork from a thread other than the main one.
void ExecNewImage(bool search) {
    const std::string scenarioVar = "PRESS_GP2X_SCENARIO=new-image";
    char* const argv[] = {const_cast<char*>("gp2x_tests"), nullptr};
    if (search) {
        // The first folder lacks the program, the second has it.
        setenv("PATH", "/nonexistent:/proc/self", 1);
        setenv("PRESS_GP2X_SCENARIO", "new-image", 1);
        execvp("exe", argv);
    } else {
        char* const envp[] = {const_cast<char*>(scenarioVar.c_str()), nullptr};
        execve("/proc/self/exe", argv, envp);
    }
    Say("exec failed " + std::to_string(errno));
    _exit(126);
}

int ExecFromThread(bool search) {
    static bool gSearch = search;
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, SIGUSR1);
            pthread_sigmask(SIG_SETMASK, &only, nullptr);
            ExecNewImage(gSearch);
            return nullptr;
        },
        nullptr);
    SleepMs(10000);
    return 0;
}

int ChildOfAnEndedThread() {
    static pid_t child = -1;
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            child = fork();
            if (child == 0) {
                SleepMs(300);
                Say("child's parent " + std::to_string(getppid()));
                _exit(5);
            }
            return nullptr;
        },
        nullptr);
    pthread_join(t, nullptr);
    Say("parent " + std::to_string(getpid()));
    int status = 0;
    const pid_t waited = waitpid(child, &status, 0);
    Say("waited " + std::string(waited == child ? "child" : "nothing") + " " +
        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    return 0;
}

// ---- What a thread has of its process: ids, scheduling, limits, signals ----

bool OnLinux24() {
    utsname u{};
    return uname(&u) == 0 && std::strncmp(u.release, "2.4.", 4) == 0;
}

long SchedulingPolicy(pid_t tid) { return syscall(SYS_sched_getscheduler, tid); }

// The calling thread's ids, groups, scheduling, limits, process group and
// personality, in one line.
std::string OwnState() {
    gid_t groups[16];
    const int count = getgroups(16, groups);
    std::string groupList;
    for (int i = 0; i < count; ++i) groupList += (i ? "," : "") + std::to_string(groups[i]);
    int policy = -1;
    sched_param prio{};
    pthread_getschedparam(pthread_self(), &policy, &prio);
    rlimit nofile{}, core{};
    getrlimit(RLIMIT_NOFILE, &nofile);
    getrlimit(RLIMIT_CORE, &core);
    char persona[16];
    std::snprintf(persona, sizeof persona, "%#lx", static_cast<unsigned long>(personality(0xffffffff)));
    return "uid " + std::to_string(getuid()) + "," + std::to_string(geteuid()) + " gid " + std::to_string(getgid()) +
           "," + std::to_string(getegid()) + " groups " + groupList + " nice " +
           std::to_string(getpriority(PRIO_PROCESS, 0)) + " policy " + std::to_string(policy) + "," +
           std::to_string(prio.sched_priority) + " nofile " + std::to_string(nofile.rlim_cur) + " core " +
           std::to_string(core.rlim_cur) + " pgrp " + std::to_string(getpgrp()) + " persona " + persona;
}

// Every task of this process (on 2.4 the C library's manager too): its
// ids ("R E S F"), groups and scheduling policy. Under an emulator, whose
// own threads are tasks of the process too, the main thread's alone.
void SayTasks() {
    for (pid_t tid : TasksOfProcess(getpid())) {
        if (!OnLinux24() && tid != getpid()) continue;
        const std::string status = TaskFile(tid, "status");
        if (status.empty()) continue;  // ended and collected since
        Say("task " + std::to_string(tid) + " uid " + StatusField(status, "Uid") + " gid " +
            StatusField(status, "Gid") + " groups " + StatusField(status, "Groups") + " policy " +
            std::to_string(SchedulingPolicy(tid)));
    }
}

// Starts a thread that runs f and says what it has ("KEY state"), and
// waits for it.
void SayFromNewThread(const char* key, void (*f)() = nullptr) {
    struct Job {
        const char* key;
        void (*f)();
    } job{key, f};
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void* arg) -> void* {
            const auto* job = static_cast<Job*>(arg);
            if (job->f) job->f();
            Say(std::string(job->key) + " " + OwnState());
            return nullptr;
        },
        &job);
    pthread_join(t, nullptr);
}

bool Root() {
    if (getuid() == 0) return true;
    Say("not root");
    return false;
}

// A thread other than the main one gives up root (groups, gid, uid) while
// other threads wait in each kind of wait and lock in loops; then the
// waiters are woken, threads are made by the main thread and by another,
// and the program ends as ending says: exit with threads running, or the
// main thread killed.
sem_t gDropSemaphore;
int gDropPipe[2];
int DropIds(bool killed) {
    if (!Root()) return 0;
    sem_init(&gDropSemaphore, 0, 0);
    (void)!pipe(gDropPipe);
    gFlag = false;
    static pthread_t reader;
    pthread_create(
        &reader, nullptr,
        [](void*) -> void* {
            char c;
            (void)!read(gDropPipe[0], &c, 1);
            return nullptr;
        },
        nullptr);
    struct Wait {
        const char* name;
        void (*wait)();
    };
    static const Wait waits[] = {
        {"condition",
         [] {
             pthread_mutex_lock(&gMutex);
             while (!gFlag) pthread_cond_wait(&gCond, &gMutex);
             pthread_mutex_unlock(&gMutex);
         }},
        {"semaphore", [] { sem_wait(&gDropSemaphore); }},
        {"join", [] { pthread_join(reader, nullptr); }},
    };
    std::vector<pthread_t> waiters;
    for (const Wait& w : waits) {
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void* arg) -> void* {
                const auto* w = static_cast<const Wait*>(arg);
                w->wait();
                Say(std::string("woke ") + w->name);
                return nullptr;
            },
            const_cast<void*>(static_cast<const void*>(&w)));
        waiters.push_back(t);
    }
    pthread_t lockers[2];
    for (pthread_t& t : lockers) pthread_create(&t, nullptr, LockInALoop, nullptr);
    SleepMs(50);
    pthread_t changer;
    pthread_create(
        &changer, nullptr,
        [](void*) -> void* {
            const gid_t groups[] = {5, 6};
            const int a = setgroups(2, groups), b = setgid(100), c = setuid(1000);
            Say("changed " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
            return nullptr;
        },
        nullptr);
    pthread_join(changer, nullptr);
    SayTasks();
    pthread_mutex_lock(&gMutex);
    gFlag = true;
    pthread_cond_broadcast(&gCond);
    pthread_mutex_unlock(&gMutex);
    sem_post(&gDropSemaphore);
    (void)!write(gDropPipe[1], "x", 1);
    for (pthread_t t : waiters) pthread_join(t, nullptr);
    SayFromNewThread("by-main");
    SayFromNewThread("creator", [] { SayFromNewThread("by-thread"); });
    if (killed) {
        SayTasks();
        raise(SIGKILL);
    }
    std::exit(0);
}

// The main thread changes its effective ids, and back.
int ChangeEffectiveIds() {
    if (!Root()) return 0;
    pthread_t locker;
    pthread_create(&locker, nullptr, LockInALoop, nullptr);
    Say("changed " + std::to_string(setegid(100)) + " " + std::to_string(seteuid(1000)));
    SayTasks();
    SayFromNewThread("made");
    Say("back " + std::to_string(seteuid(0)) + " " + std::to_string(setegid(0)));
    SayFromNewThread("made-back");
    gStopLocking = true;
    pthread_join(locker, nullptr);
    return 0;
}

// The main thread is real-time when it makes its first thread (the C
// library starts its manager then), and normal again; then it changes its
// nice, scheduling, limits, process group and personality, and makes
// threads, which say what they have.
int NewThreadsTakeTheirCreatorsState() {
    if (!Root()) return 0;
    sched_param fifo{}, normal{}, rr{};
    fifo.sched_priority = 1;
    rr.sched_priority = 5;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
    SayFromNewThread("real-time");
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    SayFromNewThread("normal");
    setpriority(PRIO_PROCESS, 0, 7);
    pthread_setschedparam(pthread_self(), SCHED_RR, &rr);
    const rlimit nofile{40, 100}, core{4096, 8192};
    setrlimit(RLIMIT_NOFILE, &nofile);
    setrlimit(RLIMIT_CORE, &core);
    setpgid(0, 0);
    personality(ADDR_NO_RANDOMIZE);
    Say("main " + OwnState());
    SayFromNewThread("by-main");
    SayFromNewThread("creator", [] {
        setpriority(PRIO_PROCESS, 0, 9);
        SayFromNewThread("by-thread");
    });
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
    pthread_attr_setschedparam(&attr, &normal);
    pthread_t t;
    pthread_create(
        &t, &attr,
        [](void*) -> void* {
            Say("explicit " + OwnState());
            return nullptr;
        },
        nullptr);
    pthread_join(t, nullptr);
    SayTasks();
    return 0;
}

// Threads made one after another, each of which leaves behind what a task
// keeps on 2.4 (a timer running, a nice raised, a signal pending) and says
// what it found of the ones before (the C library may run a new thread on
// an ended thread's task).
int gMainNice = 0;
int ThreadsAfterThreads() {
    gMainNice = getpriority(PRIO_PROCESS, 0);
    for (int i = 0; i < 8; ++i) {
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void*) -> void* {
                itimerval timer{};
                getitimer(ITIMER_REAL, &timer);
                sigset_t pending;
                sigpending(&pending);
                // The nice as the creator's plus what this thread found.
                const bool running = timer.it_value.tv_sec != 0 || timer.it_value.tv_usec != 0;
                Say("found tid " + std::to_string(ThreadId()) + " timer " + (running ? "running" : "none") + " nice " +
                    std::to_string(getpriority(PRIO_PROCESS, 0) - gMainNice) + " pending " +
                    std::to_string(sigismember(&pending, SIGUSR2)));
                SetAlarmMs(30000);
                setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + 5);
                sigset_t usr2;
                sigemptyset(&usr2);
                sigaddset(&usr2, SIGUSR2);
                pthread_sigmask(SIG_BLOCK, &usr2, nullptr);
                pthread_kill(pthread_self(), SIGUSR2);
                return nullptr;
            },
            nullptr);
        pthread_join(t, nullptr);
    }
    return 0;
}

// Threads that run on after the main thread ended (pthread_exit): one says
// the time every 20 ms, the other crashes.
int64_t gSince;
int CrashAfterTheMainThreadEnds() {
    gSince = NowUs();
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            for (;;) {
                Say("tick " + std::to_string((NowUs() - gSince) / 1000));
                SleepMs(20);
            }
        },
        nullptr);
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            SleepMs(200);
            Say("crash " + std::to_string((NowUs() - gSince) / 1000));
            *static_cast<volatile int*>(nullptr) = 1;
            return nullptr;
        },
        nullptr);
    pthread_exit(nullptr);
}

// The C library's own signals (32 to 35) this image has ignored or blocked.
void SayLibrarySignals(const char* image) {
    std::string ignored, blocked;
    unsigned long mask[2] = {0, 0};
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, nullptr, mask, 8);
    for (int sig = 32; sig <= 35; ++sig) {
        struct {
            uintptr_t handler;
            unsigned long flags;
            uintptr_t restorer;
            unsigned long mask[2];
        } action{};
        syscall(SYS_rt_sigaction, sig, nullptr, &action, 8);
        if (action.handler == reinterpret_cast<uintptr_t>(SIG_IGN)) ignored += " " + std::to_string(sig);
        if (mask[(sig - 1) / 32] >> ((sig - 1) % 32) & 1) blocked += " " + std::to_string(sig);
    }
    Say(std::string("image ") + image + " ignored" + ignored + " blocked" + blocked);
}

// After the calls that install the library's handlers (a call every thread
// makes, a cancellation), a fork and a posix_spawn from a thread, and an
// exec from the main thread with every signal it can block blocked.
int LibrarySignalsInNewImages() {
    pthread_t t;
    pthread_create(&t, nullptr, SleepLong, nullptr);
    pthread_cancel(t);
    pthread_join(t, nullptr);
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    setrlimit(RLIMIT_CORE, &core);
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            const pid_t forked = fork();
            if (forked == 0) {
                SayLibrarySignals("forked");
                _exit(0);
            }
            waitpid(forked, nullptr, 0);
            char* const argv[] = {const_cast<char*>("gp2x_tests"), nullptr};
            char* const envp[] = {const_cast<char*>("PRESS_GP2X_SCENARIO=library-signals"),
                                  const_cast<char*>("PRESS_GP2X_IMAGE=spawned"), nullptr};
            pid_t spawned = -1;
            if (posix_spawn(&spawned, "/proc/self/exe", nullptr, nullptr, argv, envp) == 0) waitpid(spawned, nullptr, 0);
            return nullptr;
        },
        nullptr);
    pthread_join(t, nullptr);
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    char* const argv[] = {const_cast<char*>("gp2x_tests"), nullptr};
    char* const envp[] = {const_cast<char*>("PRESS_GP2X_SCENARIO=library-signals"),
                          const_cast<char*>("PRESS_GP2X_IMAGE=executed"), nullptr};
    execve("/proc/self/exe", argv, envp);
    return 126;
}

// Threads made and joined beside threads that never block, in rounds, as
// pattern says: how long each round takes.
void* SpinUntilStopped(void* stop) {
    volatile uint32_t x = 0;
    while (!static_cast<std::atomic<bool>*>(stop)->load(std::memory_order_relaxed)) x = x + 1;
    return nullptr;
}

struct CreateJoinPattern {
    const char* name;
    bool byMain;     // else by a thread the main thread made
    int gapMs;       // a sleep before each round; 0: back to back
    int busy;        // threads that never block
    int madeBefore;  // threads made and joined before the rounds
    int pool;        // threads a round makes, then joins
};

const CreateJoinPattern kCreateJoinPatterns[] = {
    {"main-spaced", true, 20, 1, 0, 1},
    {"main-back-to-back", true, 0, 1, 0, 1},
    {"main-after-100-two-busy", true, 0, 2, 100, 1},
    {"thread-spaced", false, 20, 1, 0, 1},
    {"thread-back-to-back-two-busy", false, 0, 2, 0, 1},
    {"thread-pool-after-100", false, 5, 1, 100, 4},
};

void* CreateJoinRounds(void* arg) {
    const auto* pattern = static_cast<const CreateJoinPattern*>(arg);
    for (int round = 0; round < 8; ++round) {
        if (pattern->gapMs) SleepMs(pattern->gapMs);
        const int64_t from = NowUs();
        pthread_t pool[8];
        for (int i = 0; i < pattern->pool; ++i) {
            pthread_create(&pool[i], nullptr, [](void*) -> void* { return nullptr; }, nullptr);
        }
        for (int i = 0; i < pattern->pool; ++i) pthread_join(pool[i], nullptr);
        // Per thread made and joined.
        Say("woke_us " + std::to_string((NowUs() - from) / pattern->pool));
    }
    return nullptr;
}

int CreateAndJoinBesideBusyThreads(const CreateJoinPattern& pattern) {
    for (int i = 0; i < pattern.madeBefore; ++i) {
        pthread_t t;
        pthread_create(&t, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
        pthread_join(t, nullptr);
    }
    std::atomic<bool> stop{false};
    std::vector<pthread_t> busy(pattern.busy);
    for (pthread_t& t : busy) pthread_create(&t, nullptr, SpinUntilStopped, &stop);
    SleepMs(100);
    if (pattern.byMain) {
        CreateJoinRounds(const_cast<CreateJoinPattern*>(&pattern));
    } else {
        pthread_t t;
        pthread_create(&t, nullptr, CreateJoinRounds, const_cast<CreateJoinPattern*>(&pattern));
        pthread_join(t, nullptr);
    }
    stop = true;
    for (pthread_t t : busy) pthread_join(t, nullptr);
    return 0;
}

// ---- An ended main thread, alternate stacks, cancellation, new images ----

// Calls that change ids, each set made by one thread for the whole process;
// what they return.
struct IdChange {
    const char* name;
    std::string (*change)();
};

const IdChange kIdChanges[] = {
    {"drop",
     [] {
         const gid_t groups[] = {5, 6};
         return std::to_string(setgroups(2, groups)) + " " + std::to_string(setgid(100)) + " " +
                std::to_string(setuid(1000));
     }},
    {"effective", [] { return std::to_string(setegid(100)) + " " + std::to_string(seteuid(1000)); }},
    {"real-and-saved",
     [] { return std::to_string(setresgid(100, 100, 100)) + " " + std::to_string(setresuid(1000, 1000, 1000)); }},
};

// The main thread ends (pthread_exit); a thread then changes ids as change
// does, says what the main thread's task has (its ids in /proc, and whether
// kill reaches it), and the program ends as ending says: that thread, the
// last, returns; it calls exit(3); it faults.
int IdChangeAfterTheMainThreadEnded(const IdChange& change, const std::string& ending) {
    if (!Root()) return 0;
    static const IdChange* gChange;
    static std::string gEnding;
    gChange = &change;
    gEnding = ending;
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            SleepMs(50);  // the main thread has ended
            Say("changed " + gChange->change());
            const pid_t process = getpid();
            Say("main uid " + TaskStatus(process, "Uid") + " gid " + TaskStatus(process, "Gid") + " groups " +
                TaskStatus(process, "Groups"));
            Say("signal " + std::to_string(kill(process, 0) == 0 ? 0 : errno));
            if (gEnding == "exit") std::exit(3);
            if (gEnding == "fault") *static_cast<volatile int*>(nullptr) = 1;
            return nullptr;
        },
        nullptr);
    pthread_exit(nullptr);
}

// Where a signal handler on an alternate stack (SA_ONSTACK) ran and whose
// thread it found; with gHandlerWaits, it waits there until let go.
struct HandlerSeen {
    pthread_t self{};
    uintptr_t local = 0;
};
thread_local HandlerSeen* tHandlerSeen = nullptr;
sem_t gInHandler, gLeaveHandler;
std::atomic<bool> gHandlerWaits{false};

void RecordWhereHandled(int) {
    int local = 0;
    if (tHandlerSeen != nullptr) *tHandlerSeen = {pthread_self(), reinterpret_cast<uintptr_t>(&local)};
    if (gHandlerWaits) {
        sem_post(&gInHandler);
        sem_wait(&gLeaveHandler);
    }
}

struct AltStack {
    uintptr_t low = 0, high = 0;
};

// An alternate signal stack for the calling thread, in a megabyte of its
// own (the C library refuses one in a megabyte with another thread's stack).
AltStack InstallAltStack() {
    constexpr size_t kMegabyte = 1 << 20, kSize = 64 * 1024;
    void* at = std::aligned_alloc(kMegabyte, kSize);
    stack_t ss{};
    ss.ss_sp = at;
    ss.ss_size = kSize;
    if (at == nullptr || sigaltstack(&ss, nullptr) != 0) return {};
    return {reinterpret_cast<uintptr_t>(at), reinterpret_cast<uintptr_t>(at) + kSize};
}

// In a new thread: whether it has an alternate stack, and where its
// SA_ONSTACK handler of SIGUSR1 runs (on the stack its creator installed, or
// not) and whose thread it finds there.
std::string AltStackOfNewThread(const AltStack& creators) {
    stack_t ss{};
    sigaltstack(nullptr, &ss);
    HandlerSeen seen;
    tHandlerSeen = &seen;
    pthread_kill(pthread_self(), SIGUSR1);
    tHandlerSeen = nullptr;
    const bool onCreators = seen.local >= creators.low && seen.local < creators.high;
    return std::string(ss.ss_flags & SS_DISABLE ? "none" : "inherited") +
           (onCreators ? " creators-stack" : " own-stack") +
           (pthread_equal(seen.self, pthread_self()) ? " own-thread" : " other-thread");
}

// Starts a thread that says, under key, what AltStackOfNewThread finds of
// it, its creator's alternate stack being creators.
pthread_t SayAltStackOfNewThread(const char* key, const AltStack* creators) {
    struct Job {
        const char* key;
        const AltStack* creators;
    };
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void* arg) -> void* {
            const Job job = *static_cast<Job*>(arg);
            delete static_cast<Job*>(arg);
            Say(std::string("altstack ") + job.key + " " + AltStackOfNewThread(*job.creators));
            return nullptr;
        },
        new Job{key, creators});
    return t;
}

// Threads made by the main thread and by another, each of which has an
// alternate stack; then two threads asleep in their handlers at once while
// a call reaches every task.
int NewThreadsAlternateStacks() {
    Handle(SIGUSR1, RecordWhereHandled, SA_ONSTACK | SA_RESTART);
    static AltStack mains = InstallAltStack();
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            Say("altstack by-main " + AltStackOfNewThread(mains));
            static AltStack own = InstallAltStack();
            pthread_join(SayAltStackOfNewThread("by-thread", &own), nullptr);
            return nullptr;
        },
        nullptr);
    pthread_join(t, nullptr);
    sem_init(&gInHandler, 0, 0);
    sem_init(&gLeaveHandler, 0, 0);
    gHandlerWaits = true;
    const pthread_t pair[] = {SayAltStackOfNewThread("at-once", &mains), SayAltStackOfNewThread("at-once", &mains)};
    sem_wait(&gInHandler);
    sem_wait(&gInHandler);
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    Say("setrlimit " + std::to_string(setrlimit(RLIMIT_CORE, &core)));
    sem_post(&gLeaveHandler);
    sem_post(&gLeaveHandler);
    for (pthread_t p : pair) pthread_join(p, nullptr);
    return 0;
}

// Threads that wait or compute until cancelled, each kind beside a thread
// that changes ids and limits in a loop.
struct CancelBeside {
    const char* name;
    void (*run)();  // in the thread; never returns by itself
};

std::atomic<bool> gStopComputing{false};

const CancelBeside kCancelBeside[] = {
    {"condition", WaitOnTheConditionForEver},
    {"semaphore",
     [] {
         for (;;) sem_wait(&gNeverPosted);
     }},
    {"sleep",
     [] {
         for (;;) SleepMs(1000);
     }},
    // Cancelled while it computes: the request waits for its next
    // cancellation point, after the calls of the loop beside have caught it.
    {"computing",
     [] {
         while (!gStopComputing) {
         }
         pthread_testcancel();
     }},
    {"computing-asynchronous",
     [] {
         pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
         volatile uint32_t x = 0;
         for (;;) x = x + 1;
     }},
};

int CancelBesideIdChanges() {
    sem_init(&gNeverPosted, 0, 0);
    static std::atomic<long> calls{0};
    pthread_t changer;
    pthread_create(
        &changer, nullptr,
        [](void*) -> void* {
            rlimit core{};
            getrlimit(RLIMIT_CORE, &core);
            for (;;) {
                calls += setrlimit(RLIMIT_CORE, &core) == 0;
                calls += setuid(getuid()) == 0;
                pthread_testcancel();
            }
            return nullptr;
        },
        nullptr);
    constexpr int kEach = 3;
    for (const CancelBeside& kind : kCancelBeside) {
        static std::atomic<int> ended;
        ended = 0;
        gStopComputing = false;
        pthread_t threads[kEach];
        for (pthread_t& t : threads) {
            pthread_create(
                &t, nullptr,
                [](void* arg) -> void* {
                    pthread_cleanup_push([](void*) { ended.fetch_add(1); }, nullptr);
                    static_cast<const CancelBeside*>(arg)->run();
                    pthread_cleanup_pop(0);
                    return nullptr;
                },
                const_cast<CancelBeside*>(&kind));
        }
        PauseMs(30);
        for (pthread_t t : threads) {
            pthread_cancel(t);
            PauseMs(3);
        }
        PauseMs(20);
        gStopComputing = true;
        for (int i = 0; i < 300 && ended < kEach; ++i) PauseMs(10);
        Say(std::string("cancel ") + kind.name + " ended " + std::to_string(ended.load()) + " of " +
            std::to_string(kEach));
        if (ended < kEach) return 1;
        for (pthread_t t : threads) pthread_join(t, nullptr);
    }
    // The calls' maker itself, cancelled: it ends at its next cancellation
    // point, each call having returned.
    pthread_cancel(changer);
    void* result = nullptr;
    pthread_join(changer, &result);
    Say(std::string("changer ") + (result == PTHREAD_CANCELED ? "ended" : "returned") +
        (calls > 0 ? " after its calls" : " without calls"));
    return 0;
}

// New images made while a cancellation has been asked and not yet acted
// on: of a thread that computes, which then execs, forks and execs, or
// spawns; of the main thread, which then execs; and of a thread beside
// which the main thread execs. Each image says which library signals it
// has ignored or blocked (library-signals).
std::atomic<bool> gGo{false};

[[noreturn]] void ExecLibrarySignals(const char* image) {
    const std::string imageVar = std::string("PRESS_GP2X_IMAGE=") + image;
    char* const argv[] = {const_cast<char*>("gp2x_tests"), nullptr};
    char* const envp[] = {const_cast<char*>("PRESS_GP2X_SCENARIO=library-signals"),
                          const_cast<char*>(imageVar.c_str()), nullptr};
    execve("/proc/self/exe", argv, envp);
    Say(std::string("exec failed ") + std::strerror(errno));
    _exit(126);
}

struct CancelledImage {
    const char* name;
    bool mainCancelled;     // else a thread computes and is cancelled
    void (*thenInThread)(); // what the cancelled thread does next (null: nothing)
};

const CancelledImage kCancelledImages[] = {
    {"thread-exec", false, [] { ExecLibrarySignals("thread-exec"); }},
    {"thread-fork-exec", false,
     [] {
         const pid_t child = fork();
         if (child == 0) ExecLibrarySignals("thread-fork-exec");
         pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);  // the wait is for the child
         waitpid(child, nullptr, 0);
     }},
    {"thread-spawn", false,
     [] {
         char* const argv[] = {const_cast<char*>("gp2x_tests"), nullptr};
         char* const envp[] = {const_cast<char*>("PRESS_GP2X_SCENARIO=library-signals"),
                               const_cast<char*>("PRESS_GP2X_IMAGE=thread-spawn"), nullptr};
         pid_t child = -1;
         pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
         if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp) == 0) waitpid(child, nullptr, 0);
     }},
    {"main-exec-beside-cancelled-thread", false, nullptr},
    {"main-exec-cancelled", true, nullptr},
};

int NewImageAfterACancel(const CancelledImage& c) {
    static const CancelledImage* gCase;
    static pthread_t mainThread;
    gCase = &c;
    mainThread = pthread_self();
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            if (gCase->mainCancelled) {
                SleepMs(20);
                pthread_cancel(mainThread);
                SleepMs(30);  // the main thread has taken the request, computing
                gGo = true;
                SleepMs(10000);
                return nullptr;
            }
            while (!gGo) {
            }
            if (gCase->thenInThread) {
                gCase->thenInThread();
                return nullptr;
            }
            volatile uint32_t x = 0;  // alive, computing, while the main thread execs
            for (;;) x = x + 1;
        },
        nullptr);
    if (c.mainCancelled) {
        while (!gGo) {
        }
        ExecLibrarySignals(c.name);
    }
    SleepMs(20);
    pthread_cancel(t);
    SleepMs(30);  // the thread has taken the request, computing
    gGo = true;
    if (c.thenInThread == nullptr) ExecLibrarySignals(c.name);
    pthread_join(t, nullptr);
    return 42;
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
        s["calls-beside-ending-threads"] = CallsBesideEndingThreads;
        s["clock-in-handler"] = ClockInHandler;
        s["post-in-handler"] = PostInHandler;
        s["all-thread-calls"] = AllThreadCallsBesideLockingThreads;
        s["handler-waits"] = HandlerThatWaitsDuringAWait;
        s["handler-jumps-out"] = HandlerThatJumpsOutOfAWait;
        s["real-time-beside-normal"] = RealTimeBesideNormal;
        s["cancel-blocked"] = CancelBlocked;
        s["exec-from-thread-mask"] = [] { return ExecFromThread(false); };
        s["execvp-from-thread"] = [] { return ExecFromThread(true); };
        s["child-of-ended-thread"] = ChildOfAnEndedThread;
        s["drop-ids-exit"] = [] { return DropIds(false); };
        s["drop-ids-killed"] = [] { return DropIds(true); };
        s["change-effective-ids"] = ChangeEffectiveIds;
        s["new-thread-state"] = NewThreadsTakeTheirCreatorsState;
        s["threads-after-threads"] = ThreadsAfterThreads;
        s["crash-after-main-ends"] = CrashAfterTheMainThreadEnds;
        s["library-signals-in-new-images"] = LibrarySignalsInNewImages;
        s["library-signals"] = [] {
            SayLibrarySignals(std::getenv("PRESS_GP2X_IMAGE") ? std::getenv("PRESS_GP2X_IMAGE") : "?");
            return 42;
        };
        for (const CreateJoinPattern& pattern : kCreateJoinPatterns) {
            s[std::string("create-join-") + pattern.name] = [&pattern] { return CreateAndJoinBesideBusyThreads(pattern); };
        }
        for (const IdChange& change : kIdChanges) {
            for (const char* ending : {"returns", "exit", "fault"}) {
                s[std::string("ended-main-") + change.name + "-" + ending] = [&change, ending] {
                    return IdChangeAfterTheMainThreadEnded(change, ending);
                };
            }
        }
        s["alternate-stacks"] = NewThreadsAlternateStacks;
        s["cancel-beside-id-changes"] = CancelBesideIdChanges;
        for (const CancelledImage& c : kCancelledImages) {
            s[std::string("image-after-cancel-") + c.name] = [&c] { return NewImageAfterACancel(c); };
        }
        // An image an exec started: its signal mask (the first word).
        s["new-image"] = [] {
            sigset_t mask;
            sigprocmask(SIG_SETMASK, nullptr, &mask);
            unsigned long first = 0;
            for (int sig = 1; sig <= 32; ++sig) first |= sigismember(&mask, sig) == 1 ? 1ul << (sig - 1) : 0;
            char text[32];
            std::snprintf(text, sizeof text, "%#lx", first);
            Say(std::string("new image mask ") + text);
            return 42;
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
// one. Under qemu-user, whose time is the loaded host's, the log shows the
// wake instead: each waiter was sent its signal (35, the library's).
bool WokeWithin(const ScenarioRun& run, const char* what, int64_t limitUs) {
    std::vector<int64_t> woke;
    for (const std::string& v : run.Values("woke_us")) woke.push_back(std::atoll(v.c_str()));
    EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    EXPECT_EQ(woke.size(), 8u);
    if (run.result.status != 0 || woke.size() != 8) return false;
    std::printf("%s: running %lld us after the release (median of 8)\n", what, static_cast<long long>(Median(woke)));
    if (!run.logged) {
        EXPECT_LT(Median(woke), limitUs) << "microseconds from release to running, median of 8";
        return true;
    }
    for (const std::string& waiter : run.Values("waiter")) {
        EXPECT_FALSE(run.Calls("tkill", waiter + ",35)").empty()) << "no wake sent to waiter " << waiter;
    }
    return true;
}

// A thread that waits a second for a mutex, a condition variable (with and
// without a time limit), a semaphore or a join sleeps in the kernel the whole
// second, and runs again within a millisecond of its release (on 2.4; under
// qemu-user the log shows the wake).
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
// thread's time slice (on 2.4; under qemu-user the log shows the wake).
TEST(Gp2xThreads, AWaiterBesideABusyThreadRunsWithinATick) {
    for (const WaitKind& kind : kWaitKinds) {
        SCOPED_TRACE(kind.name);
        const ScenarioRun run = RunScenario(std::string("busy-") + kind.name);
        WokeWithin(run, (std::string(kind.name) + " beside a busy thread").c_str(), 10000);
    }
}

// Every thread that ends, joined or detached, made by the main thread or
// another, is collected: none stays a zombie (which only a 2.4 kernel
// would show).
TEST(Gp2xThreads, EveryEndedThreadIsCollected) {
    const ScenarioRun run = RunScenario("collect");
    ASSERT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    const std::vector<std::string> joined = run.Values("joined"), detached = run.Values("detached");
    ASSERT_EQ(joined.size(), 20u);
    ASSERT_EQ(detached.size(), 20u);
    for (const auto* list : {&joined, &detached}) {
        for (const std::string& entry : *list) EXPECT_EQ(entry.find(" Z"), std::string::npos) << "a zombie: " << entry;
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

// While other threads end, the main thread's calls that wait a given time
// wait it whole: the ends are reported to no thread of the program's (on
// 2.4 they would otherwise cut nanosleep, poll, select, pause, usleep and
// sleep short, and sem_timedwait once any handler lacks SA_RESTART).
TEST(Gp2xThreads, AThreadsEndCutsNoCallShort) {
    const ScenarioRun run = RunScenario("calls-beside-ending-threads", 60);
    ASSERT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    const std::vector<std::string> calls = run.Values("call");
    ASSERT_EQ(calls.size(), std::size(kTimedCalls)) << run.result.output;
    for (size_t i = 0; i < calls.size(); ++i) {
        std::istringstream line(calls[i]);
        std::string name, how;
        int64_t ms = 0;
        line >> name >> how >> ms;
        std::printf("%s: %lld ms of %d beside ending threads\n", name.c_str(), static_cast<long long>(ms), kTimedCalls[i].ms);
        EXPECT_EQ(how, "whole") << name << " returned after " << ms << " ms";
        // A timer of 2.4's may expire up to a tick (10 ms) early by the
        // clock the call is measured with.
        EXPECT_GE(ms, kTimedCalls[i].ms - 10) << name;
    }
}

// Signal handlers may call what POSIX allows in them while the thread they
// interrupted was in the same functions: the monotonic clock, sem_post (no
// threads at all), and the library's own handler for the calls every thread
// makes (setrlimit, setuid, setgid, setgroups beside threads that lock
// mutexes in a loop). A hang is the fault: each scenario must end.
TEST(Gp2xThreads, HandlersMayCallWhatPosixAllows) {
    {
        const ScenarioRun run = RunScenario("clock-in-handler", 60);
        EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
        EXPECT_EQ(run.Values("handled").size(), 1u) << run.result.output;
        EXPECT_EQ(run.result.output.find("backwards"), std::string::npos) << run.result.output;
    }
    {
        const ScenarioRun run = RunScenario("post-in-handler", 60);
        EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
        const std::vector<std::string> counts = run.Values("posted");
        ASSERT_EQ(counts.size(), 1u) << run.result.output;
        std::istringstream line(counts[0]);
        long posted = 0, counted = 0;
        std::string word;
        line >> posted >> word >> counted;
        EXPECT_EQ(posted, counted) << "every post counted once";
    }
    {
        const ScenarioRun run = RunScenario("all-thread-calls", 60);
        EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
        EXPECT_EQ(run.Values("calls"), std::vector<std::string>{"200"}) << run.result.output;
    }
}

// A handler that interrupts a wait may wait in turn, or jump out of the
// wait: the interrupted wait still takes its wake, and later waits on the
// same word work.
TEST(Gp2xThreads, HandlersThatWaitOrJumpOutOfAWait) {
    const struct {
        const char* scenario;
        const char* says;
    } cases[] = {{"handler-waits", "outer wait ended"}, {"handler-jumps-out", "rounds done"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const ScenarioRun run = RunScenario(c.scenario, 30);
        EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
        EXPECT_NE(run.result.output.find(c.says), std::string::npos) << run.result.output;
    }
}

// A SCHED_FIFO thread that wants a mutex a normal thread takes and gives in
// a loop gets it, and the machine goes on (2.4 picks a real-time thread that
// yields again at once). Only on 2.4's one core: under qemu-user the
// threads are the host's.
TEST(Gp2xThreads, ARealTimeThreadBesideANormalOne) {
    if (!OnLinux24()) GTEST_SKIP() << "real-time threads are the host's here";
    const ScenarioRun run = RunScenario("real-time-beside-normal", 60);
    EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    const std::vector<std::string> rounds = run.Values("rounds");
    ASSERT_EQ(rounds.size(), 1u) << run.result.output;
    EXPECT_GT(std::atoi(rounds[0].c_str()), 10);
}

// pthread_cancel reaches a thread blocked in a condition wait, a semaphore
// wait, a join, recv or accept: the thread ends, cancelled.
TEST(Gp2xThreads, CancellationReachesEveryWait) {
    const ScenarioRun run = RunScenario("cancel-blocked", 60);
    EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    const std::vector<std::string> cancels = run.Values("cancel");
    ASSERT_EQ(cancels.size(), std::size(kCancelKinds)) << run.result.output;
    for (const std::string& c : cancels) EXPECT_NE(c.find(" ended"), std::string::npos) << c;
}

// exec from a thread other than the main one: the new program starts with
// the caller's signal mask, and execvp goes on past a PATH folder that lacks
// the program.
TEST(Gp2xThreads, ExecFromAnotherThreadAsFromTheMainOne) {
    for (const char* scenario : {"exec-from-thread-mask", "execvp-from-thread"}) {
        SCOPED_TRACE(scenario);
        const ScenarioRun run = RunScenario(scenario, 30);
        EXPECT_EQ(run.result.status, 42) << Fate(run.result) << "\n" << run.result.output;
        char usr1[32];
        std::snprintf(usr1, sizeof usr1, "%#lx", 1ul << (SIGUSR1 - 1));
        EXPECT_EQ(run.Values("new image mask"), std::vector<std::string>{usr1}) << run.result.output;
    }
}

// A child forked by a thread that has ended since is the process's: the
// main thread waits for it, and its parent is the process.
TEST(Gp2xThreads, AChildOfAnEndedThreadIsTheProcesss) {
    const ScenarioRun run = RunScenario("child-of-ended-thread", 30);
    EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    EXPECT_EQ(run.Values("waited"), std::vector<std::string>{"child 5"}) << run.result.output;
    EXPECT_EQ(run.Values("child's parent"), run.Values("parent")) << run.result.output;
}

// Whether a scenario that needs root found it (the 2.4 machine runs the tests
// as root; elsewhere they may run as another user).
bool RanAsRoot(const ScenarioRun& run) { return run.result.output.find("not root") == std::string::npos; }

// Fields of a scenario's line after its key, by name ("uid", "nice", ...):
// the words after each name up to the next name (values start with a digit).
std::map<std::string, std::string> Fields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream words(line);
    std::string word, name;
    while (words >> word) {
        if (!std::isdigit(static_cast<unsigned char>(word[0])) && word[0] != '-') {
            name = word;
            fields[name];
        } else {
            fields[name] += (fields[name].empty() ? "" : " ") + word;
        }
    }
    return fields;
}

// Changes of ids made by one thread reach every task of the process, the C
// library's manager on 2.4 too, and return: the whole drop of root from a
// thread other than the main one, beside threads waiting in each kind of
// wait (each then woken) and locking in loops; and a change of the effective
// ids by the main thread, and back. Threads made afterwards, by the main
// thread or another, have the new ids; the program ends with the status it
// gives, and when its main thread is killed no task of it is left.
TEST(Gp2xThreads, IdChangesReachEveryTaskAndReturn) {
    for (const char* scenario : {"drop-ids-exit", "drop-ids-killed"}) {
        SCOPED_TRACE(scenario);
        const ScenarioRun run = RunScenario(scenario, 60);
        if (!RanAsRoot(run)) GTEST_SKIP() << "needs root";
        const bool killed = std::string(scenario) == "drop-ids-killed";
        EXPECT_TRUE(killed ? WIFSIGNALED(run.result.waitStatus) && WTERMSIG(run.result.waitStatus) == SIGKILL
                           : run.result.status == 0)
            << Fate(run.result) << "\n" << run.result.output;
        EXPECT_EQ(run.Values("changed"), std::vector<std::string>{"0 0 0"}) << run.result.output;
        const std::vector<std::string> tasks = run.Values("task");
        ASSERT_FALSE(tasks.empty()) << run.result.output;
        for (const std::string& task : tasks) {
            EXPECT_NE(task.find("uid 1000 1000 1000 1000 gid 100 100 100 100 groups 5 6 "), std::string::npos)
                << task;
        }
        for (const char* waiter : {"condition", "semaphore", "join"}) {
            EXPECT_NE(run.result.output.find(std::string("woke ") + waiter), std::string::npos) << waiter;
        }
        for (const char* key : {"by-main", "by-thread"}) {
            const std::vector<std::string> made = run.Values(key);
            ASSERT_EQ(made.size(), 1u) << key << "\n" << run.result.output;
            EXPECT_EQ(made[0].rfind("uid 1000,1000 gid 100,100 groups 5,6 ", 0), 0u) << key << ": " << made[0];
        }
        if (killed) {
            for (const std::string& task : tasks) {
                const pid_t tid = std::atoi(task.c_str());
                char state = TaskState(tid);
                for (int i = 0; i < 100 && state != 0 && state != 'Z'; ++i) {
                    SleepMs(10);
                    state = TaskState(tid);
                }
                EXPECT_TRUE(state == 0 || state == 'Z') << "task " << tid << " runs on, state " << state;
            }
        }
    }
    const ScenarioRun run = RunScenario("change-effective-ids", 60);
    EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    EXPECT_EQ(run.Values("changed"), std::vector<std::string>{"0 0"}) << run.result.output;
    EXPECT_EQ(run.Values("back"), std::vector<std::string>{"0 0"}) << run.result.output;
    for (const std::string& task : run.Values("task")) {
        EXPECT_NE(task.find("uid 0 1000 0 1000 gid 0 100 0 100 "), std::string::npos) << task;
    }
    const std::vector<std::string> made = run.Values("made"), back = run.Values("made-back");
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(made[0].rfind("uid 0,1000 gid 0,100 ", 0), 0u) << made[0];
    EXPECT_EQ(back[0].rfind("uid 0,0 gid 0,0 ", 0), 0u) << back[0];
}

// A new thread starts as its creator is: nice, scheduling (its creator's, or
// the attribute's given explicitly), every limit, process group and
// personality, whether the main thread made it or another; a main thread
// that was real-time when it made its first thread and is normal again
// makes normal threads, and no task of the process but the ones made
// real-time is.
TEST(Gp2xThreads, NewThreadsStartAsTheirCreatorIs) {
    const ScenarioRun run = RunScenario("new-thread-state", 60);
    if (!RanAsRoot(run)) GTEST_SKIP() << "needs root";
    ASSERT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    const auto one = [&run](const std::string& key) {
        const std::vector<std::string> values = run.Values(key);
        EXPECT_EQ(values.size(), 1u) << key << "\n" << run.result.output;
        return values.empty() ? std::map<std::string, std::string>{} : Fields(values[0]);
    };
    EXPECT_EQ(one("real-time")["policy"], "1,1");
    EXPECT_EQ(one("normal")["policy"], "0,0");
    std::map<std::string, std::string> expected = one("main");
    EXPECT_EQ(expected["nice"], "7");
    EXPECT_EQ(expected["policy"], "2,5");
    EXPECT_EQ(expected["nofile"], "40");
    EXPECT_EQ(expected["pgrp"], std::to_string(run.result.pid));
    EXPECT_EQ(one("by-main"), expected);
    expected["nice"] = "9";
    EXPECT_EQ(one("creator"), expected);
    EXPECT_EQ(one("by-thread"), expected);
    expected["nice"] = "7";
    expected["policy"] = "0,0";
    EXPECT_EQ(one("explicit"), expected);
    // Every thread has ended: the main thread alone is real-time.
    for (const std::string& task : run.Values("task")) {
        const bool main = std::atoi(task.c_str()) == run.result.pid;
        EXPECT_EQ(Fields(task.substr(task.find(' ') + 1))["policy"], main ? "2" : "0") << task;
    }
}

// A thread finds nothing of the threads made and ended before it, though on
// 2.4 it may run on one's task: no timer running (on 2.4 a task's own; a
// newer kernel keeps one for the process, as POSIX has it), the nice of its
// creator, no signal pending. On 2.4 some of them do run on an earlier
// one's task.
TEST(Gp2xThreads, ANewThreadFindsNothingThatEndedThreadsLeft) {
    const ScenarioRun run = RunScenario("threads-after-threads", 30);
    EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    const std::vector<std::string> found = run.Values("found tid");
    ASSERT_EQ(found.size(), 8u) << run.result.output;
    std::vector<std::string> tids;
    for (const std::string& f : found) {
        tids.push_back(f.substr(0, f.find(' ')));
        const std::string state = f.substr(f.find(' ') + 1);
        EXPECT_EQ(OnLinux24() ? state : state.substr(state.find(" nice")),
                  OnLinux24() ? "timer none nice 0 pending 0" : " nice 0 pending 0")
            << f;
    }
    std::sort(tids.begin(), tids.end());
    if (OnLinux24()) {
        EXPECT_NE(std::adjacent_find(tids.begin(), tids.end()), tids.end()) << "no task ran two threads";
    }
}

// A crash in a thread after the main thread has ended (pthread_exit) ends
// the program of its signal, as at any other time, at once: the other
// thread, which says the time every 20 ms, does not run on (on 2.4, bounded
// on the machine whose clock counts instructions).
TEST(Gp2xThreads, ACrashAfterTheMainThreadEndedEndsTheProgramAtOnce) {
    const ScenarioRun run = RunScenario("crash-after-main-ends", 30);
    EXPECT_TRUE(WIFSIGNALED(run.result.waitStatus) && WTERMSIG(run.result.waitStatus) == SIGSEGV)
        << Fate(run.result) << "\n" << run.result.output;
    const std::vector<std::string> crash = run.Values("crash"), ticks = run.Values("tick");
    ASSERT_EQ(crash.size(), 1u) << run.result.output;
    ASSERT_FALSE(ticks.empty());
    const int64_t lastTick = std::atoll(ticks.back().c_str()), crashed = std::atoll(crash[0].c_str());
    std::printf("last tick %lld ms after the crash\n", static_cast<long long>(lastTick - crashed));
    if (!run.logged) {
        EXPECT_LT(lastTick - crashed, 50) << run.result.output;
    }
}

// No signal of the C library's (32 to 35) is ignored or blocked in a child a
// thread forks or spawns, nor in an image exec starts, after the library
// has installed its handlers, even when the exec comes with every signal
// the program can block blocked.
TEST(Gp2xThreads, NoLibrarySignalIsIgnoredOrBlockedInANewImage) {
    const ScenarioRun run = RunScenario("library-signals-in-new-images", 60);
    EXPECT_EQ(run.result.status, 42) << Fate(run.result) << "\n" << run.result.output;
    EXPECT_EQ(run.Values("image"), (std::vector<std::string>{"forked ignored blocked", "spawned ignored blocked",
                                                             "executed ignored blocked"}))
        << run.result.output;
}

// Beside threads that never block, a thread is made and joined within 5 ms
// (median of 8; on 2.4, on the machine whose clock counts instructions), by
// the main thread or another, back to back or spaced out, after many
// threads made before, one at a time or a pool at once: the kernel gives the
// thread that makes it and the one made the processor at once, as it does
// after a fork.
TEST(Gp2xThreads, CreateAndJoinBesideBusyThreads) {
    for (const CreateJoinPattern& pattern : kCreateJoinPatterns) {
        SCOPED_TRACE(pattern.name);
        WokeWithin(RunScenario(std::string("create-join-") + pattern.name),
                   (std::string("create and join, ") + pattern.name).c_str(), 5000);
    }
}

// Ids changed by a thread after the main thread has ended (pthread_exit)
// reach the main thread's task too, which stays until the program ends: a
// signal reaches it, and the program ends as the last thread's return, a
// thread's exit or a thread's fault says, at once.
TEST(Gp2xThreads, IdChangesReachAnEndedMainThread) {
    const struct {
        const char* change;
        const char* changed;  // what the calls returned
        const char* ids;      // the main thread's task's ids afterwards
    } changes[] = {
        {"drop", "0 0 0", "uid 1000 1000 1000 1000 gid 100 100 100 100 groups 5 6"},
        {"effective", "0 0", "uid 0 1000 0 1000 gid 0 100 0 100 groups "},
        {"real-and-saved", "0 0", "uid 1000 1000 1000 1000 gid 100 100 100 100 groups "},
    };
    const struct {
        const char* ending;
        int status;  // exit status, or (negative) the signal the program dies of
    } endings[] = {{"returns", 0}, {"exit", 3}, {"fault", -SIGSEGV}};
    for (const auto& c : changes) {
        for (const auto& e : endings) {
            const std::string scenario = std::string("ended-main-") + c.change + "-" + e.ending;
            SCOPED_TRACE(scenario);
            const ScenarioRun run = RunScenario(scenario, 30);
            if (!RanAsRoot(run)) GTEST_SKIP() << "needs root";
            EXPECT_TRUE(e.status >= 0 ? run.result.status == e.status
                                      : WIFSIGNALED(run.result.waitStatus) && WTERMSIG(run.result.waitStatus) == -e.status)
                << Fate(run.result) << "\n" << run.result.output;
            EXPECT_EQ(run.Values("changed"), std::vector<std::string>{c.changed}) << run.result.output;
            const std::vector<std::string> ids = run.Values("main");
            ASSERT_EQ(ids.size(), 1u) << run.result.output;
            EXPECT_EQ(ids[0].rfind(c.ids, 0), 0u) << ids[0];
            EXPECT_EQ(run.Values("signal"), std::vector<std::string>{"0"}) << "kill(pid, 0) from a thread";
        }
    }
}

// A new thread has no alternate signal stack (2.4's clone copies its
// maker's), whether the main thread made it or another that installed one:
// its SA_ONSTACK handlers run on its own stack and find their own thread,
// two of them asleep in handlers at once too, while a call every task makes
// (setrlimit) reaches them and returns.
TEST(Gp2xThreads, NewThreadsStartWithoutAnAlternateStack) {
    const ScenarioRun run = RunScenario("alternate-stacks", 30);
    EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    const std::string expected = "none own-stack own-thread";
    EXPECT_EQ(run.Values("altstack by-main"), std::vector<std::string>{expected}) << run.result.output;
    EXPECT_EQ(run.Values("altstack by-thread"), std::vector<std::string>{expected}) << run.result.output;
    EXPECT_EQ(run.Values("altstack at-once"), (std::vector<std::string>{expected, expected})) << run.result.output;
    EXPECT_EQ(run.Values("setrlimit"), std::vector<std::string>{"0"}) << run.result.output;
}

// Threads cancelled while they wait (a condition, a semaphore, a sleep) or
// compute (cancellation deferred or asynchronous) beside a thread that
// changes limits and ids in a loop: each ends, cancelled, at its next
// cancellation point; the loop's calls all return, and its thread, when
// cancelled, ends too. (A cancellation acted on inside a call every task
// makes hangs the call; one left disabled there leaves a wait that never
// ends.)
TEST(Gp2xThreads, CancellationBesideIdChanges) {
    const ScenarioRun run = RunScenario("cancel-beside-id-changes", 60);
    EXPECT_EQ(run.result.status, 0) << Fate(run.result) << "\n" << run.result.output;
    std::vector<std::string> expected;
    for (const CancelBeside& kind : kCancelBeside) expected.push_back(std::string(kind.name) + " ended 3 of 3");
    EXPECT_EQ(run.Values("cancel"), expected) << run.result.output;
    EXPECT_EQ(run.Values("changer"), std::vector<std::string>{"ended after its calls"}) << run.result.output;
}

// No library signal is ignored or blocked in a new image made while a
// cancellation has been asked and not yet acted on (which leaves SIGCANCEL
// blocked until the next cancellation point): a cancelled thread's exec,
// its forked child's exec, its posix_spawn; the main thread's exec beside
// such a thread, or when it is the one cancelled.
TEST(Gp2xThreads, NoLibrarySignalIsBlockedInANewImageWhateverTheCancelState) {
    for (const CancelledImage& c : kCancelledImages) {
        SCOPED_TRACE(c.name);
        const ScenarioRun run = RunScenario(std::string("image-after-cancel-") + c.name, 30);
        EXPECT_EQ(run.result.status, 42) << Fate(run.result) << "\n" << run.result.output;
        EXPECT_EQ(run.Values("image"), std::vector<std::string>{std::string(c.name) + " ignored blocked"})
            << run.result.output;
    }
}

}  // namespace
