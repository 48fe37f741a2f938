// A host relaying broadcast messages to 8 members over loopback: a ninth
// member sends batches of broadcasts, every member reads each copy. Reports
// relayed messages per second and the host thread's CPU time per relayed
// message (the host polls in rounds, so this includes its idle rounds).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/types.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>

#include "net/net_commands.h"
#include "net/net_session.h"
#include "platform/clock.h"

namespace {

constexpr int kMembers = 8;
constexpr int kBatch = 64;  // below the per-player queue limit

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

// CPU time of one thread of this process, by its kernel id.
double ThreadCpuNs(long tid) {
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned long>(tid) << 3) | 6u);
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

void BM_HostRelaysToEightMembers(benchmark::State& state) {
    nlInit();
    NLaddress loopback;
    nlGetAddrFromName("127.0.0.1", &loopback);
    nlSetLocalAddr(&loopback);
    {
        NetSession host;
        const std::set<long> before = ThreadIds();
        if (!HostSession(host, 0)) {
            state.SkipWithError("cannot host");
            return;
        }
        long hostThread = 0;
        for (const long id : ThreadIds()) {
            if (before.count(id) == 0) hostThread = id;
        }
        NLaddress address;
        nlGetLocalAddr(host.listenSocket, &address);

        std::array<std::unique_ptr<NetSession>, kMembers> members;
        std::array<DynString, kMembers> ids;
        for (int i = 0; i < kMembers; ++i) {
            members[i] = std::make_unique<NetSession>();
            JoinSession(*members[i], "127.0.0.1", address.port);
            ids[i] = DynString(CreateLocalPlayer(*members[i], "member", 0));
        }
        NetSession sender;
        JoinSession(sender, "127.0.0.1", address.port);
        const DynString senderId(CreateLocalPlayer(sender, "sender", 0));
        const DynString everyone("0");
        const DynString text("a message for every member");

        int64_t relayed = 0;
        const double cpuStart = ThreadCpuNs(hostThread);
        for (auto _ : state) {
            for (int k = 0; k < kBatch; ++k) NetSendMessage(sender, senderId, everyone, text);
            for (int i = 0; i < kMembers; ++i) {
                for (int got = 0; got < kBatch;) {
                    if (NetReadMessage(*members[i], ids[i]).Length() > 0) {
                        ++got;
                    } else {
                        platform::SleepNs(20000);
                    }
                }
            }
            relayed += kBatch * kMembers;
        }
        const double cpuNs = ThreadCpuNs(hostThread) - cpuStart;
        state.counters["relayed_per_s"] = benchmark::Counter(static_cast<double>(relayed), benchmark::Counter::kIsRate);
        state.counters["host_cpu_us_per_msg"] = relayed > 0 ? cpuNs / 1000.0 / static_cast<double>(relayed) : 0;
    }
    nlShutdown();
}
BENCHMARK(BM_HostRelaysToEightMembers)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
