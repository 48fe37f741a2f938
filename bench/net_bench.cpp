// Session-sized packets (20-byte payload, 24 bytes on the wire) over
// loopback between two threads: through the socket layer, and the same
// exchange over plain blocking TCP sockets (with TCP_NODELAY too), the floor
// on this machine. The round trip reports the layer's time over the plain
// one as "vs_plain" (the plain benchmark runs first). One way, both sides
// take turns in one benchmark, batch by batch, each side first in every
// other batch; the plain writer frames every packet and the plain reader
// splits the stream into packets as the layer does; it prints both times
// per packet (medians over the batches), plain / layer (the median over
// the pairs of batches) and each side's writer and reader CPU time per
// packet, where the time goes. The same comparison of the plain side with
// itself shows how far from 1 the measurement alone lands.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cpu_clock.h"
#include "net/hawknl.h"

namespace {

constexpr int kPayload = 20;
constexpr int kWire = kPayload + 4;
constexpr int kBatch = 1000;  // one-way frames per acknowledgement

double gPlainRoundTripNs = 0;

// ---- plain sockets ----

void PlainPair(int& a, int& b) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t size = sizeof sa;
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &size);
    listen(listener, 1);
    a = socket(AF_INET, SOCK_STREAM, 0);
    connect(a, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    b = accept(listener, nullptr, nullptr);
    close(listener);
    const int on = 1;
    setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool RecvAll(int fd, uint8_t* p, size_t n) { return recv(fd, p, n, MSG_WAITALL) == static_cast<ssize_t>(n); }

// Elapsed time: the exchange waits on the other thread by nature.
double NsPerIteration(const benchmark::State& state, double startSeconds) {
    const double ns = (ElapsedSeconds() - startSeconds) * 1e9;
    return state.iterations() > 0 ? ns / static_cast<double>(state.iterations()) : 0;
}

void BM_PlainRoundTrip(benchmark::State& state) {
    int a, b;
    PlainPair(a, b);
    std::thread echo([b] {
        uint8_t frame[kWire];
        while (RecvAll(b, frame, kWire)) send(b, frame, kWire, MSG_NOSIGNAL);
    });
    uint8_t frame[kWire] = {'N', 'L', 0, kPayload};
    const double start = ElapsedSeconds();
    for (auto _ : state) {
        send(a, frame, kWire, MSG_NOSIGNAL);
        RecvAll(a, frame, kWire);
    }
    gPlainRoundTripNs = NsPerIteration(state, start);
    shutdown(a, SHUT_RDWR);
    echo.join();
    close(a);
    close(b);
}

// ---- the socket layer, blocking packet sockets ----

struct LayerPair {
    NLsocket a = NL_INVALID;
    NLsocket b = NL_INVALID;
    LayerPair() {
        nlInit();
        NLaddress loopback;
        nlGetAddrFromName("127.0.0.1", &loopback);
        nlSetLocalAddr(&loopback);
        nlEnable(NL_BLOCKING_IO);
        const NLsocket listener = nlOpen(0, NL_RELIABLE_PACKETS);
        nlListen(listener);
        NLaddress address;
        nlGetLocalAddr(listener, &address);
        a = nlOpen(0, NL_RELIABLE_PACKETS);
        nlConnect(a, &address);
        b = nlAcceptConnection(listener);
        nlClose(listener);
        nlDisable(NL_BLOCKING_IO);
    }
    ~LayerPair() { nlShutdown(); }
};

void BM_LayerRoundTrip(benchmark::State& state) {
    LayerPair pair;
    std::thread echo([b = pair.b] {
        uint8_t frame[kPayload];
        NLint n;
        while ((n = nlRead(b, frame, kPayload)) > 0) nlWrite(b, frame, n);
    });
    uint8_t frame[kPayload] = {};
    const double start = ElapsedSeconds();
    for (auto _ : state) {
        nlWrite(pair.a, frame, kPayload);
        nlRead(pair.a, frame, kPayload);
    }
    const double ns = NsPerIteration(state, start);
    if (gPlainRoundTripNs > 0) state.counters["vs_plain"] = ns / gPlainRoundTripNs;
    nlWrite(pair.a, frame, 0);  // an empty packet ends the echo
    echo.join();
}

// ---- one way, side by side ----

// The plain reader's framing, as the layer's: bytes received into a buffer
// of the layer's size, each whole packet checked ('N', 'L', length no more
// than the largest) and its payload copied out on its own; false at the end
// of the stream or on a stream that cannot be framed.
class PlainPacketReader {
public:
    explicit PlainPacketReader(int fd) : fd(fd) {}
    bool Read(uint8_t* payload, size_t room) {
        for (;;) {
            const size_t pending = end - start;
            if (pending >= 4) {
                const uint8_t* head = bytes + start;
                if (head[0] != 'N' || head[1] != 'L') return false;
                const size_t length = size_t{head[2]} << 8 | head[3];
                if (length > kMaxPayload || length > room) return false;
                if (pending >= 4 + length) {
                    std::memcpy(payload, head + 4, length);
                    start += 4 + length;
                    return true;
                }
            }
            if (start > 0) {
                std::memmove(bytes, bytes + start, pending);
                start = 0;
                end = pending;
            }
            const ssize_t got = recv(fd, bytes + end, sizeof bytes - end, 0);
            if (got <= 0) return false;
            end += static_cast<size_t>(got);
        }
    }

private:
    static constexpr size_t kMaxPayload = 16384;
    int fd;
    uint8_t bytes[4 + kMaxPayload + 4096];
    size_t start = 0, end = 0;
};

// Reads packets, acknowledging every kBatch with one byte, until the stream
// ends; one reader for each side, each on its own thread.
template <typename ReadOne, typename Acknowledge>
std::thread Reader(ReadOne readOne, Acknowledge acknowledge) {
    return std::thread([readOne, acknowledge]() mutable {
        int got = 0;
        while (readOne()) {
            if (++got == kBatch) {
                got = 0;
                acknowledge();
            }
        }
    });
}

// CPU time of another thread of this process.
double CpuSecondsOf(std::thread& thread) {
    clockid_t clock;
    return pthread_getcpuclockid(thread.native_handle(), &clock) == 0 ? CpuSeconds(clock) : 0.0;
}

// One side of the one-way exchange: a connected pair, its reader on a
// thread of its own, and the writer's two steps.
class PlainSide {
public:
    PlainSide() {
        PlainPair(a, b);
        reader = Reader(
            [b = b, packets = std::make_shared<PlainPacketReader>(b)] {
                uint8_t frame[kPayload];
                return packets->Read(frame, sizeof frame);
            },
            [b = b] { send(b, "k", 1, MSG_NOSIGNAL); });
    }
    ~PlainSide() {
        shutdown(a, SHUT_RDWR);
        reader.join();
        close(a);
        close(b);
    }
    // The plain writer's framing, as the layer's: header and payload joined
    // into one buffer, one send.
    void Write(const uint8_t* payload, size_t length) {
        uint8_t wire[kWire];
        wire[0] = 'N';
        wire[1] = 'L';
        wire[2] = static_cast<uint8_t>(length >> 8);
        wire[3] = static_cast<uint8_t>(length);
        std::memcpy(wire + 4, payload, length);
        send(a, wire, 4 + length, MSG_NOSIGNAL);
    }
    void AwaitAcknowledgement() {
        uint8_t ack;
        RecvAll(a, &ack, 1);
    }
    double ReaderCpuSeconds() { return CpuSecondsOf(reader); }

private:
    int a = -1, b = -1;
    std::thread reader;
};

class LayerSide {
public:
    LayerSide() {
        reader = Reader(
            [b = pair.b] {
                uint8_t frame[kPayload];
                return nlRead(b, frame, kPayload) > 0;
            },
            [b = pair.b] { nlWrite(b, "k", 1); });
    }
    ~LayerSide() {
        nlWrite(pair.a, "", 0);  // an empty packet ends the reader
        reader.join();
    }
    void Write(const uint8_t* payload, size_t length) { nlWrite(pair.a, payload, static_cast<NLint>(length)); }
    void AwaitAcknowledgement() {
        uint8_t ack;
        nlRead(pair.a, &ack, 1);
    }
    double ReaderCpuSeconds() { return CpuSecondsOf(reader); }

private:
    LayerPair pair;
    std::thread reader;
};

// What one side's batches took: elapsed, and the CPU time of the writer
// (this thread) and of the side's reader.
struct BatchTimes {
    std::vector<double> elapsed, writerCpu, readerCpu;

    template <typename Side>
    void Run(Side& side, const uint8_t* frame) {
        const double readerStart = side.ReaderCpuSeconds();
        const double writerStart = CpuSeconds();
        const double start = ElapsedSeconds();
        for (int i = 0; i < kBatch; ++i) side.Write(frame, kPayload);
        side.AwaitAcknowledgement();
        elapsed.push_back(ElapsedSeconds() - start);
        writerCpu.push_back(CpuSeconds() - writerStart);
        readerCpu.push_back(side.ReaderCpuSeconds() - readerStart);
    }
    void Report(benchmark::State& state, const std::string& name) const {
        state.counters[name + "_ns"] = 1e9 * Median(elapsed) / kBatch;
        state.counters[name + "_writer_cpu_ns"] = 1e9 * Median(writerCpu) / kBatch;
        state.counters[name + "_reader_cpu_ns"] = 1e9 * Median(readerCpu) / kBatch;
    }
};

// Both sides take turns in one benchmark, batch by batch, each side first in
// every other batch. Reports, per side, the time per packet and the CPU time
// per packet of its writer and of its reader (medians over the batches), and
// first's / second's time as "<first>/<second>": the median over the pairs
// of batches, so that a burst of other work on the machine during a few
// batches does not move it. The iteration time is second's.
template <typename First, typename Second>
void OneWay(benchmark::State& state, First& first, const std::string& firstName, Second& second,
            const std::string& secondName) {
    uint8_t frame[kPayload] = {};
    BatchTimes firstTimes, secondTimes;
    std::vector<double> ratios;
    bool secondFirst = false;
    for (auto _ : state) {
        if (secondFirst) {
            secondTimes.Run(second, frame);
            firstTimes.Run(first, frame);
        } else {
            firstTimes.Run(first, frame);
            secondTimes.Run(second, frame);
        }
        secondFirst = !secondFirst;
        ratios.push_back(firstTimes.elapsed.back() / secondTimes.elapsed.back());
        state.SetIterationTime(secondTimes.elapsed.back());
    }
    firstTimes.Report(state, firstName);
    secondTimes.Report(state, secondName);
    state.counters[firstName + "/" + secondName] = Median(ratios);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_OneWayVsPlain(benchmark::State& state) {
    PlainSide plain;
    LayerSide layer;
    OneWay(state, plain, "plain", layer, "layer");
}

// The comparison's own spread: the plain side against a second plain side,
// where anything but 1 is the measurement's.
void BM_OneWayPlainVsPlain(benchmark::State& state) {
    PlainSide a, b;
    OneWay(state, a, "a", b, "b");
}

BENCHMARK(BM_PlainRoundTrip)->UseRealTime();
BENCHMARK(BM_LayerRoundTrip)->UseRealTime();
// At least a second of the layer's batches, some hundreds of pairs, for the
// medians.
BENCHMARK(BM_OneWayVsPlain)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_OneWayPlainVsPlain)->UseManualTime()->MinTime(1.0);

}  // namespace
