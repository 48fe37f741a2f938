// Session-sized packets (20-byte payload, 24 bytes on the wire) over
// loopback between two threads: through the socket layer, and the same
// exchange over plain blocking TCP sockets (with TCP_NODELAY too), the floor
// on this machine. Each layer benchmark reports its time over the plain one
// as "vs_plain" (the plain benchmark runs first).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "cpu_clock.h"
#include "net/hawknl.h"

namespace {

constexpr int kPayload = 20;
constexpr int kWire = kPayload + 4;
constexpr int kBatch = 1000;  // one-way frames per acknowledgement

double gPlainRoundTripNs = 0;
double gPlainOneWayNs = 0;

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

void BM_PlainOneWay(benchmark::State& state) {
    int a, b;
    PlainPair(a, b);
    std::thread reader([b] {
        static uint8_t chunk[65536];
        size_t got = 0;
        for (;;) {
            const ssize_t n = recv(b, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            got += static_cast<size_t>(n);
            if (got >= static_cast<size_t>(kBatch * kWire)) {
                got -= kBatch * kWire;
                send(b, "k", 1, MSG_NOSIGNAL);
            }
        }
    });
    uint8_t frame[kWire] = {'N', 'L', 0, kPayload};
    const double start = ElapsedSeconds();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) send(a, frame, kWire, MSG_NOSIGNAL);
        uint8_t ack;
        RecvAll(a, &ack, 1);
    }
    gPlainOneWayNs = NsPerIteration(state, start);
    state.SetItemsProcessed(state.iterations() * kBatch);
    shutdown(a, SHUT_RDWR);
    reader.join();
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

void BM_LayerOneWay(benchmark::State& state) {
    LayerPair pair;
    std::thread reader([b = pair.b] {
        uint8_t frame[kPayload];
        int got = 0;
        while (nlRead(b, frame, kPayload) > 0) {
            if (++got == kBatch) {
                got = 0;
                nlWrite(b, "k", 1);
            }
        }
    });
    uint8_t frame[kPayload] = {};
    const double start = ElapsedSeconds();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) nlWrite(pair.a, frame, kPayload);
        uint8_t ack;
        nlRead(pair.a, &ack, 1);
    }
    const double ns = NsPerIteration(state, start);
    if (gPlainOneWayNs > 0) state.counters["vs_plain"] = ns / gPlainOneWayNs;
    state.SetItemsProcessed(state.iterations() * kBatch);
    nlWrite(pair.a, frame, 0);
    reader.join();
}

BENCHMARK(BM_PlainRoundTrip)->UseRealTime();
BENCHMARK(BM_LayerRoundTrip)->UseRealTime();
BENCHMARK(BM_PlainOneWay)->UseRealTime();
BENCHMARK(BM_LayerOneWay)->UseRealTime();

}  // namespace
