// Hosted sessions over loopback, each run with the frame clock left real and
// left virtual (as an earlier benchmark or a headless run may leave it): the
// network code keeps its own real clock, so both give the same figures.
//
// - A host relaying broadcast messages to 8 members: a ninth member sends
//   batches of broadcasts, every member reads each copy. Reports relayed
//   messages per second and the host thread's CPU time per relayed message
//   (the host polls in rounds, so this includes its idle rounds).
// - An idle hosted session: the session thread's CPU time per second of
//   real time while nothing arrives (its rounds of polling and sleeping).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <thread>

#include "bench/cpu_clock.h"
#include "net/net_clock.h"
#include "net/net_commands.h"
#include "net/net_session.h"
#include "platform/clock.h"

namespace {

constexpr int kMembers = 8;
constexpr int kBatch = 64;  // below the per-player queue limit
constexpr int64_t kReadWaitMs = 5000;

std::set<long> ThreadIds() {
    std::set<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ids.insert(std::atol(entry->d_name));
        }
        closedir(dir);
    }
    return ids;
}

// The CPU clock of one thread of this process, by its kernel id.
clockid_t ThreadCpuClock(long tid) { return static_cast<clockid_t>((~static_cast<unsigned long>(tid) << 3) | 6u); }

// A session hosted on loopback, with the CPU clock of its session thread.
// Argument 0 of the benchmark: 1 leaves the frame clock virtual.
class HostedSession {
public:
    explicit HostedSession(const benchmark::State& state) {
        if (state.range(0) != 0) {
            platform::UseVirtualClock();
        } else {
            platform::UseRealClock();
        }
        nlInit();
        NLaddress loopback;
        nlGetAddrFromName("127.0.0.1", &loopback);
        nlSetLocalAddr(&loopback);
        host_ = std::make_unique<NetSession>();
        const std::set<long> before = ThreadIds();
        if (!HostSession(*host_, 0)) return;
        for (const long id : ThreadIds()) {
            if (before.count(id) == 0) threadClock_ = ThreadCpuClock(id);
        }
        NLaddress address;
        nlGetLocalAddr(host_->listenSocket, &address);
        port_ = address.port;
    }
    ~HostedSession() {
        host_.reset();
        nlShutdown();
        platform::UseRealClock();
    }
    bool Ok() const { return port_ != 0; }
    NetSession& Host() { return *host_; }
    NLushort Port() const { return port_; }
    double ThreadCpuSeconds() const { return CpuSeconds(threadClock_); }

private:
    std::unique_ptr<NetSession> host_;
    clockid_t threadClock_ = CLOCK_THREAD_CPUTIME_ID;
    NLushort port_ = 0;
};

const char* ClockLabel(const benchmark::State& state) {
    return state.range(0) != 0 ? "frame clock virtual" : "frame clock real";
}

void BM_HostRelaysToEightMembers(benchmark::State& state) {
    HostedSession hosted(state);
    if (!hosted.Ok()) {
        state.SkipWithError("cannot host");
        return;
    }
    std::array<std::unique_ptr<NetSession>, kMembers + 1> members;  // the last one sends
    std::array<DynString, kMembers + 1> ids;
    for (size_t i = 0; i < members.size(); ++i) {
        members[i] = std::make_unique<NetSession>();
        const int32_t id = JoinSession(*members[i], "127.0.0.1", hosted.Port())
                               ? CreateLocalPlayer(*members[i], i < kMembers ? "member" : "sender", 0)
                               : -1;
        if (id < 0) {
            state.SkipWithError("cannot join");
            return;
        }
        ids[i] = DynString(id);
    }
    NetSession& sender = *members[kMembers];
    const DynString everyone("0");
    const DynString text("a message for every member");

    int64_t relayed = 0;
    const double cpuStart = hosted.ThreadCpuSeconds();
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) NetSendMessage(sender, ids[kMembers], everyone, text);
        for (int i = 0; i < kMembers; ++i) {
            const netclock::Deadline deadline(kReadWaitMs);
            for (int got = 0; got < kBatch;) {
                if (NetReadMessage(*members[i], ids[i]).Length() > 0) {
                    ++got;
                } else if (deadline.Passed()) {
                    state.SkipWithError("a member's messages did not arrive");
                    return;
                } else {
                    netclock::SleepNs(20000);
                }
            }
        }
        relayed += kBatch * kMembers;
    }
    const double cpuSeconds = hosted.ThreadCpuSeconds() - cpuStart;
    state.SetLabel(ClockLabel(state));
    state.counters["relayed_per_s"] = benchmark::Counter(static_cast<double>(relayed), benchmark::Counter::kIsRate);
    state.counters["host_cpu_us_per_msg"] = relayed > 0 ? cpuSeconds * 1e6 / static_cast<double>(relayed) : 0;
}
BENCHMARK(BM_HostRelaysToEightMembers)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IdleHostedSession(benchmark::State& state) {
    HostedSession hosted(state);
    if (!hosted.Ok() || CreateLocalPlayer(hosted.Host(), "hal", 0) < 0) {
        state.SkipWithError("cannot host");
        return;
    }
    const double cpuStart = hosted.ThreadCpuSeconds();
    const double start = ElapsedSeconds();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const double realSeconds = ElapsedSeconds() - start;
    state.SetLabel(ClockLabel(state));
    state.counters["thread_cpu_per_s"] = (hosted.ThreadCpuSeconds() - cpuStart) / realSeconds;
}
BENCHMARK(BM_IdleHostedSession)->Arg(0)->Arg(1)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
