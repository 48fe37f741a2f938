// Session-sized packets (20-byte payload, 24 bytes on the wire) over
// loopback between two threads: through the socket layer, and the same
// exchange over plain blocking TCP sockets (with TCP_NODELAY too), the floor
// on this machine. The round trip reports the layer's time over the plain
// one as "vs_plain" (the plain benchmark runs first). One way, both sides
// take turns in one benchmark, batch by batch, each side first in every
// other batch; the plain writer frames every packet and the plain reader
// splits the stream into packets as the layer does; it prints both times
// per packet (medians over the batches) and plain / layer (the median over
// the pairs of batches).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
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

void BM_OneWayVsPlain(benchmark::State& state) {
    int a, b;
    PlainPair(a, b);
    std::thread plainReader = Reader(
        [b, reader = std::make_shared<PlainPacketReader>(b)] {
            uint8_t frame[kPayload];
            return reader->Read(frame, sizeof frame);
        },
        [b] { send(b, "k", 1, MSG_NOSIGNAL); });
    LayerPair pair;
    std::thread layerReader = Reader(
        [b = pair.b] {
            uint8_t frame[kPayload];
            return nlRead(b, frame, kPayload) > 0;
        },
        [b = pair.b] { nlWrite(b, "k", 1); });
    uint8_t frame[kPayload] = {};
    // The plain writer's framing, as the layer's: header and payload joined
    // into one buffer, one send.
    const auto plainWrite = [a](const uint8_t* payload, size_t length) {
        uint8_t wire[kWire];
        wire[0] = 'N';
        wire[1] = 'L';
        wire[2] = static_cast<uint8_t>(length >> 8);
        wire[3] = static_cast<uint8_t>(length);
        std::memcpy(wire + 4, payload, length);
        send(a, wire, 4 + length, MSG_NOSIGNAL);
    };
    // Per batch times and, for each pair of batches, plain / layer: medians
    // of these are the figures, so that a burst of other work on the machine
    // during a few batches does not move them.
    std::vector<double> plainSeconds, layerSeconds, ratios;
    bool layerFirst = false;
    for (auto _ : state) {
        double plainTime = 0, layerTime = 0;
        for (int turn = 0; turn < 2; ++turn) {
            uint8_t ack;
            const double start = ElapsedSeconds();
            if ((turn == 0) == layerFirst) {
                for (int i = 0; i < kBatch; ++i) nlWrite(pair.a, frame, kPayload);
                nlRead(pair.a, &ack, 1);
                layerTime = ElapsedSeconds() - start;
            } else {
                for (int i = 0; i < kBatch; ++i) plainWrite(frame, kPayload);
                RecvAll(a, &ack, 1);
                plainTime = ElapsedSeconds() - start;
            }
        }
        layerFirst = !layerFirst;
        plainSeconds.push_back(plainTime);
        layerSeconds.push_back(layerTime);
        ratios.push_back(plainTime / layerTime);
        state.SetIterationTime(layerTime);
    }
    state.counters["plain_ns"] = 1e9 * Median(plainSeconds) / kBatch;
    state.counters["layer_ns"] = 1e9 * Median(layerSeconds) / kBatch;
    state.counters["plain/layer"] = Median(ratios);
    state.SetItemsProcessed(state.iterations() * kBatch);
    nlWrite(pair.a, frame, 0);  // an empty packet ends the layer's reader
    layerReader.join();
    shutdown(a, SHUT_RDWR);
    plainReader.join();
    close(a);
    close(b);
}

BENCHMARK(BM_PlainRoundTrip)->UseRealTime();
BENCHMARK(BM_LayerRoundTrip)->UseRealTime();
// At least a second of the layer's batches, some hundreds of pairs, for the
// medians.
BENCHMARK(BM_OneWayVsPlain)->UseManualTime()->MinTime(1.0);

}  // namespace
