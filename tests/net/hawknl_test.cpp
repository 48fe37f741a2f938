/*
 * Exercises the nl socket layer end to end: init and shutdown counting, packet framing on reliable
 * packet sockets checked byte for byte against a raw peer, end and reset errors, oversized
 * packets, concurrent writers and blocking readers, group polling, address parsing, per-thread
 * errors, and the layer's threads and mutexes. Most tests use the LayerTest fixture's helpers to
 * open listeners, accepted pairs or raw peers, while RawPeer sends and receives unframed bytes and
 * NlPacket builds the framing a packet is expected to have on the wire. The global operator new
 * and delete are replaced so that a thread-local budget can make chosen allocations fail.
 */
#include "net/hawknl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "layer_fixture.h"
#include "raw_peer.h"
#include "support/task_state.h"

// Allocation faults for this test program: while a thread has a budget, its
// allocation after the budget is spent fails. -1: no budget, nothing fails.
namespace {
// Thread-local, so only the thread that sets a budget sees failures, and the test framework's
// other threads keep allocating. Example: a budget of 2 lets two allocations through (2, then 1,
// then 0), and the third returns null.
thread_local int tAllocationBudget = -1;

// Once the budget reaches 0 it stays there, so every later allocation on this thread fails until
// the budget is set back to -1. A zero size is raised to 1 so malloc still hands back a distinct
// non-null pointer, as operator new must.
void* Allocate(std::size_t size) {
    if (tAllocationBudget == 0) return nullptr;
    if (tAllocationBudget > 0) --tAllocationBudget;
    return std::malloc(size == 0 ? 1 : size);
}
// The plain forms of new must throw bad_alloc rather than return null.
void* AllocateOrThrow(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Replacing the global forms routes every allocation in the program, library and standard library
// alike, through the budget.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// The memory comes from malloc, so every delete form, sized and nothrow included, must release it
// with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using nettest::LayerTest;
using nettest::NlPacket;
using nettest::Pattern;
using nettest::RawPeer;
using nettest::WaitFor;

TEST(NlInit, CountedAndNeverBelowZero) {
    nlShutdown();  // nothing to shut down: must not count below zero
    ASSERT_TRUE(nlInit());
    ASSERT_TRUE(nlInit());
    const NLsocket socket = nlOpen(0, NL_RELIABLE_PACKETS);
    ASSERT_NE(socket, NL_INVALID);
    // Two inits and one shutdown leave the count at one, so the socket is still open.
    nlShutdown();
    NLaddress address;
    EXPECT_TRUE(nlGetLocalAddr(socket, &address)) << "one init is still open";
    nlShutdown();
    // The count is now zero, so the layer refuses to open anything.
    EXPECT_EQ(nlOpen(0, NL_RELIABLE), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_NO_NETWORK);
    // A fresh init does not bring back ids from before the last shutdown.
    ASSERT_TRUE(nlInit());
    EXPECT_FALSE(nlGetLocalAddr(socket, &address)) << "the last shutdown closed every socket";
    EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
    nlShutdown();
}

TEST_F(LayerTest, PacketsRoundTripWholeAndFramedOnTheWire) {
    RawPeer peer;
    const NLsocket socket = AcceptRaw(NL_RELIABLE_PACKETS, peer);
    // Each payload comes out on the wire as NlPacket frames it, 4 bytes longer than the payload,
    // as the Receive size shows.
    for (const size_t size : {0u, 1u, 1024u, 16384u}) {
        SCOPED_TRACE(size);
        // Seeding the pattern with the size makes each packet's bytes differ from the previous
        // one's.
        const std::vector<uint8_t> payload = Pattern(size, static_cast<uint8_t>(size));
        ASSERT_EQ(nlWrite(socket, payload.data(), static_cast<NLint>(size)), static_cast<NLint>(size));
        EXPECT_EQ(peer.Receive(size + 4), NlPacket(payload));
        // And back: the peer's bytes read as the same packet.
        ASSERT_TRUE(peer.Send(NlPacket(payload)));
        // The 0xEE fill means any byte the read leaves untouched cannot pass for payload.
        std::vector<uint8_t> got(NL_MAX_PACKET_LENGTH, 0xEE);
        NLint n = NL_INVALID;
        if (size == 0) {
            // An empty packet reads as 0, like none at all: the next packet
            // shows it was taken whole.
            ASSERT_TRUE(peer.Send(NlPacket({42})));
            n = ReadSoon(socket, got.data(), NL_MAX_PACKET_LENGTH);
            EXPECT_EQ(n, 1);
            EXPECT_EQ(got[0], 42);
        } else {
            n = ReadSoon(socket, got.data(), NL_MAX_PACKET_LENGTH);
            ASSERT_EQ(n, static_cast<NLint>(size));
            EXPECT_TRUE(std::equal(payload.begin(), payload.end(), got.begin()));
        }
    }
    // One byte over the limit is refused with NL_PACKET_SIZE, without a partial write.
    std::vector<uint8_t> tooLong(NL_MAX_PACKET_LENGTH + 1);
    EXPECT_EQ(nlWrite(socket, tooLong.data(), NL_MAX_PACKET_LENGTH + 1), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_PACKET_SIZE);
}

// Every length around the transfers' own size classes, byte for byte as
// framed by hand on the wire, both ways. Each payload sits in a buffer of
// exactly its size, so a copy past either end shows under AddressSanitizer.
TEST_F(LayerTest, EveryShortLengthFramedByteForByteBothWays) {
    RawPeer peer;
    const NLsocket socket = AcceptRaw(NL_RELIABLE_PACKETS, peer);
    std::vector<size_t> sizes;
    // Every length from 1 to 70, then both sides of 256 and 2048.
    for (size_t size = 1; size <= 70; ++size) sizes.push_back(size);
    for (const size_t size : {255u, 256u, 257u, 2047u, 2048u, 2049u}) sizes.push_back(size);
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        // The seed wraps to a byte: size 255 gives 255*13+1 = 3316, which becomes 244.
        const std::vector<uint8_t> payload = Pattern(size, static_cast<uint8_t>(size * 13 + 1));
        const std::vector<uint8_t> framed = NlPacket(payload);
        ASSERT_EQ(nlWrite(socket, payload.data(), static_cast<NLint>(size)), static_cast<NLint>(size));
        ASSERT_EQ(peer.Receive(framed.size()), framed);
        ASSERT_TRUE(peer.Send(framed));
        // The buffer is exactly the payload's size, so a packet that just fills the buffer must
        // still be accepted.
        std::vector<uint8_t> got(size);
        ASSERT_EQ(ReadSoon(socket, got.data(), static_cast<NLint>(size)), static_cast<NLint>(size));
        ASSERT_EQ(got, payload);
    }
}

TEST_F(LayerTest, PacketSplitIntoSingleBytesReadsWhole) {
    RawPeer peer;
    const NLsocket socket = AcceptRaw(NL_RELIABLE_PACKETS, peer);
    const std::vector<uint8_t> packet = NlPacket(Pattern(20, 3));
    uint8_t got[64];
    for (size_t i = 0; i < packet.size(); ++i) {
        // No partial data comes out, even after the length prefix has fully arrived; the read
        // stays at 0 until the last byte.
        EXPECT_EQ(nlRead(socket, got, sizeof got), 0) << "before byte " << i;
        ASSERT_TRUE(peer.Send({packet[i]}));
        // The pause lets each byte arrive on its own, so the layer has to put the packet together
        // across many receives.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Only the 20 payload bytes come out, without the framing.
    ASSERT_EQ(ReadSoon(socket, got, sizeof got), 20);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 20), Pattern(20, 3));
}

TEST_F(LayerTest, EndOfStreamAndResetAreReported) {
    struct Case {
        NLenum type;
        bool reset;
        NLenum error;
    };
    // Both socket types, each with a graceful close, which must give NL_MESSAGE_END, and with a
    // reset, which must give NL_SOCK_DISCONNECT.
    for (const Case c : {Case{NL_RELIABLE_PACKETS, false, NL_MESSAGE_END},
                         Case{NL_RELIABLE_PACKETS, true, NL_SOCK_DISCONNECT},
                         Case{NL_RELIABLE, false, NL_MESSAGE_END}, Case{NL_RELIABLE, true, NL_SOCK_DISCONNECT}}) {
        SCOPED_TRACE(std::to_string(c.type) + (c.reset ? " reset" : " close"));
        RawPeer peer;
        const NLsocket socket = AcceptRaw(c.type, peer);
        // A packet sent before the end still reads first.
        ASSERT_TRUE(peer.Send(c.type == NL_RELIABLE_PACKETS ? NlPacket({7, 8}) : std::vector<uint8_t>{7, 8}));
        uint8_t got[8];
        EXPECT_EQ(ReadSoon(socket, got, sizeof got), 2);
        if (c.reset) {
            peer.Reset();
        } else {
            peer.Close();
        }
        // Once the buffered data has been read, the end shows as NL_INVALID, with the error
        // telling close from reset.
        EXPECT_EQ(ReadSoon(socket, got, sizeof got), NL_INVALID);
        EXPECT_EQ(nlGetError(), c.error);
        nlClose(socket);
    }
}

// A 100-byte packet does not fit the 50-byte buffer, so the read fails with NL_BUFFER_SIZE and the
// whole packet is dropped. The stream stays in step, so the next read returns the 10-byte packet
// intact.
TEST_F(LayerTest, PacketLargerThanTheBufferIsDroppedAndTheNextReads) {
    RawPeer peer;
    const NLsocket socket = AcceptRaw(NL_RELIABLE_PACKETS, peer);
    ASSERT_TRUE(peer.Send(NlPacket(Pattern(100, 1))));
    ASSERT_TRUE(peer.Send(NlPacket(Pattern(10, 2))));
    uint8_t got[50];
    EXPECT_EQ(ReadSoon(socket, got, sizeof got), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_BUFFER_SIZE);
    ASSERT_EQ(ReadSoon(socket, got, sizeof got), 10);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 10), Pattern(10, 2));
}

TEST_F(LayerTest, WritesOfTwoThreadsOnOneSocketNeverInterleave) {
    NLsocket client = NL_INVALID;
    NLsocket server = NL_INVALID;
    Pair(NL_RELIABLE_PACKETS, client, server);
    constexpr int kEach = 2000;
    auto writer = [&](uint8_t mark) {
        for (int i = 0; i < kEach; ++i) {
            // The size cycles from 300 to 999 bytes: i = 699 gives 999, and i = 700 starts again
            // at 300.
            std::vector<uint8_t> packet(300 + (i % 700), mark);
            const NLint size = static_cast<NLint>(packet.size());
            if (nlWrite(client, packet.data(), size) != size) {
                ADD_FAILURE() << "write failed";
                return;
            }
        }
    };
    std::thread a(writer, 0xA1);
    std::thread b(writer, 0xB2);
    int counts[2] = {0, 0};
    std::vector<uint8_t> got(NL_MAX_PACKET_LENGTH);
    bool intact = true;
    WaitFor([&] {
        NLint n;
        // Drains every packet ready on each try. A packet whose bytes are not all one mark means
        // the two writers' bytes interleaved.
        while ((n = nlRead(server, got.data(), NL_MAX_PACKET_LENGTH)) > 0) {
            const uint8_t mark = got[0];
            intact = intact && (mark == 0xA1 || mark == 0xB2) &&
                     std::all_of(got.begin(), got.begin() + n, [&](uint8_t v) { return v == mark; });
            // A foreign mark is counted as B's, but intact is already false by then.
            ++counts[mark == 0xA1 ? 0 : 1];
        }
        // Done once all 4000 packets from both writers have been counted.
        return counts[0] + counts[1] == 2 * kEach;
    });
    a.join();
    b.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(counts[0], kEach);
    EXPECT_EQ(counts[1], kEach);
}

TEST_F(LayerTest, PollReportsOnlyCompletePacketsPendingConnectionsAndEnds) {
    NLushort port = 0;
    const NLsocket listener = Listen(NL_RELIABLE_PACKETS, port);
    const NLint group = nlGroupCreate();
    ASSERT_NE(group, NL_INVALID);
    ASSERT_TRUE(nlGroupAddSocket(group, listener));
    NLsocket ready[4];
    // With nothing pending and a zero timeout, the poll returns 0 at once, and accept reports
    // NL_NO_PENDING.
    EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 0), 0);
    EXPECT_EQ(nlAcceptConnection(listener), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_NO_PENDING);

    RawPeer peer = RawPeer::Connect(port);
    // A pending connection makes the listener readable.
    ASSERT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 2000), 1);
    EXPECT_EQ(ready[0], listener);
    const NLsocket socket = nlAcceptConnection(listener);
    ASSERT_NE(socket, NL_INVALID);
    // The listener is swapped for the connection, so the later polls concern only its data.
    ASSERT_TRUE(nlGroupDeleteSocket(group, listener));
    ASSERT_TRUE(nlGroupAddSocket(group, socket));

    const std::vector<uint8_t> packet = NlPacket(Pattern(30, 9));
    // Only 10 of the 34 framed bytes go out.
    ASSERT_TRUE(peer.Send({packet.begin(), packet.begin() + 10}));
    EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 50), 0) << "a partial packet is not ready";
    ASSERT_TRUE(peer.Send({packet.begin() + 10, packet.end()}));
    ASSERT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 2000), 1);
    EXPECT_EQ(ready[0], socket);
    uint8_t got[64];
    EXPECT_EQ(nlRead(socket, got, sizeof got), 30);
    // Once the packet has been read, nothing is left to report.
    EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 0), 0);
    peer.Close();
    ASSERT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 2000), 1) << "the end is ready to read";
    EXPECT_EQ(nlRead(socket, got, sizeof got), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_MESSAGE_END);
    EXPECT_TRUE(nlGroupDestroy(group));
}

TEST_F(LayerTest, AClosedListenersPortCanBeListenedOnAgainAtOnce) {
    NLushort port = 0;
    const NLsocket first = Listen(NL_RELIABLE_PACKETS, port);
    NLsocket client = ConnectTo(port, NL_RELIABLE_PACKETS);
    // The listener is closed along with both ends of its one connection, and the same port must
    // then be listenable at once.
    const NLsocket served = Accept(first);
    ASSERT_TRUE(nlClose(first));
    ASSERT_TRUE(nlClose(served));
    ASSERT_TRUE(nlClose(client));
    const NLsocket second = nlOpen(port, NL_RELIABLE_PACKETS);
    ASSERT_NE(second, NL_INVALID);
    ASSERT_TRUE(nlListen(second));
    client = ConnectTo(port, NL_RELIABLE_PACKETS);
    EXPECT_NE(Accept(second), NL_INVALID);
    // The new listener does not take over the old id.
    EXPECT_FALSE(nlClose(first)) << "a closed id stays closed";
    EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
}

TEST_F(LayerTest, AcceptNeedsAListener) {
    // Opened but never told to listen.
    const NLsocket socket = nlOpen(0, NL_RELIABLE_PACKETS);
    EXPECT_EQ(nlAcceptConnection(socket), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_NOT_LISTEN);
}

TEST_F(LayerTest, ConnectToAPortNobodyListensOnFails) {
    // Bound, not listening: the port stays ours and refuses connections.
    const NLsocket bound = nlOpen(0, NL_RELIABLE);
    NLaddress address;
    ASSERT_TRUE(nlGetLocalAddr(bound, &address));
    const NLsocket socket = nlOpen(0, NL_RELIABLE_PACKETS);
    // The port is bound but not listening, so the connect is refused rather than timing out.
    EXPECT_FALSE(nlConnect(socket, &address));
    EXPECT_EQ(nlGetError(), NL_CON_REFUSED);
}

TEST_F(LayerTest, BlockingIsFixedPerSocketWhenOpened) {
    NLushort port = 0;
    const NLsocket listener = Listen(NL_RELIABLE_PACKETS, port);
    // Connections opened before the blocking switch is enabled, while it is on, and after it is
    // off are each checked for whether a read waits.
    const NLsocket early = ConnectTo(port, NL_RELIABLE_PACKETS);
    const NLsocket earlyServer = Accept(listener);
    ASSERT_TRUE(nlEnable(NL_BLOCKING_IO));
    const NLsocket late = ConnectTo(port, NL_RELIABLE_PACKETS);
    ASSERT_TRUE(nlDisable(NL_BLOCKING_IO));
    // Accepted after the switch is off again, so this end does not wait on reads.
    const NLsocket lateServer = Accept(listener);
    (void)earlyServer;
    (void)lateServer;

    uint8_t got[8];
    // A non-waiting read with no data returns 0 rather than an error.
    EXPECT_EQ(nlRead(early, got, sizeof got), 0) << "opened before the switch: does not wait";
    // The 30 ms timeout keeps the waiting read from hanging the test.
    ASSERT_TRUE(nlSetReadTimeout(late, 30));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nlRead(late, got, sizeof got), NL_INVALID) << "opened with the switch on: waits";
    EXPECT_EQ(nlGetError(), NL_TIMED_OUT);
    // At least the time-out less a tick of a 100 Hz kernel, which counts it
    // in whole ticks from the one under way (Linux 2.4, the handheld's).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

// A thread's calls on a socket it has used, after another thread closed it,
// fail as on any unknown id; its calls on other sockets go on.
TEST_F(LayerTest, ASocketClosedByAnotherThreadIsGoneForAThreadThatUsedIt) {
    NLsocket client = NL_INVALID;
    NLsocket server = NL_INVALID;
    Pair(NL_RELIABLE_PACKETS, client, server);
    ASSERT_EQ(nlWrite(client, "one", 3), 3);
    // Joined at once, so the close has finished before this thread uses the id again.
    std::thread([client] { EXPECT_TRUE(nlClose(client)); }).join();
    EXPECT_EQ(nlWrite(client, "two", 3), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
    uint8_t got[8];
    // The packet written before the close still reaches the server.
    ASSERT_EQ(ReadSoon(server, got, sizeof got), 3);
    EXPECT_EQ(std::string(got, got + 3), "one");
    EXPECT_EQ(nlRead(client, got, sizeof got), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
}

TEST_F(LayerTest, ClosingASocketEndsAnotherThreadsBlockingRead) {
    NLsocket client = NL_INVALID;
    NLsocket server = NL_INVALID;
    BlockingPair(client, server);
    std::atomic<NLint> result{0};
    std::atomic<NLenum> error{NL_NO_ERROR};
    std::atomic<pid_t> readerId{0};
    std::thread reader([&] {
        // The reader's kernel thread id lets the test check whether it is asleep.
        readerId = gettid();
        uint8_t got[8];
        result = nlRead(server, got, sizeof got);
        error = nlGetError();
    });
    // Closed only once the reader sleeps: nothing else on its way into the
    // read can put it to sleep, so it is waiting for data.
    ASSERT_TRUE(WaitFor([&] { return readerId != 0; }));
    EXPECT_TRUE(WaitFor([&] { return TaskState(readerId) == 'S'; }));
    ASSERT_TRUE(nlClose(server));
    reader.join();
    EXPECT_EQ(result, NL_INVALID);
    // A local close may show as either end error, so both are accepted.
    EXPECT_TRUE(error == NL_MESSAGE_END || error == NL_SOCK_DISCONNECT) << error;
}

TEST_F(LayerTest, ASecondBlockingReaderWaitsForTheFirstAndTakesTheNextPacket) {
    NLsocket client = NL_INVALID;
    NLsocket server = NL_INVALID;
    BlockingPair(client, server);
    struct Reader {
        std::atomic<pid_t> id{0};
        std::atomic<NLint> result{0};
        uint8_t got[8] = {};
    };
    Reader readers[2];
    auto read = [&](Reader& reader) {
        reader.id = gettid();
        reader.result = nlRead(server, reader.got, sizeof reader.got);
    };
    // The first waits for data holding the socket's reads; the second, once
    // both sleep, waits for the first.
    std::thread first(read, std::ref(readers[0]));
    // The second reader starts only once the first is asleep in the read, so the first one holds
    // the socket's reads.
    ASSERT_TRUE(WaitFor([&] { return readers[0].id != 0 && TaskState(readers[0].id) == 'S'; }));
    std::thread second(read, std::ref(readers[1]));
    ASSERT_TRUE(WaitFor([&] { return readers[1].id != 0 && TaskState(readers[1].id) == 'S'; }));
    // The packets are read in order: "one" goes to the first reader and "two" to the second.
    ASSERT_EQ(nlWrite(client, "one", 3), 3);
    ASSERT_EQ(nlWrite(client, "two", 3), 3);
    first.join();
    second.join();
    ASSERT_EQ(readers[0].result, 3);
    EXPECT_EQ(std::string(readers[0].got, readers[0].got + 3), "one");
    ASSERT_EQ(readers[1].result, 3);
    EXPECT_EQ(std::string(readers[1].got, readers[1].got + 3), "two");
}

TEST_F(LayerTest, AStalledReaderCutsTheWriterOffInsteadOfWedgingIt) {
    // Sends until the loopback buffers are full; then a write must give up.
    RawPeer peer;
    const NLsocket socket = AcceptRaw(NL_RELIABLE_PACKETS, peer);
    const int small = 4096;
    // Shrinking the peer's receive buffer fills the loopback path sooner, and the peer never
    // reads.
    setsockopt(peer.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // A write that cannot go on for 20 ms gives up.
    ASSERT_TRUE(nlSetWriteTimeout(socket, 20));
    std::vector<uint8_t> packet(NL_MAX_PACKET_LENGTH, 1);
    NLint result = 0;
    // The cap lets the test end even if no write ever fails.
    for (int i = 0; i < 100000 && result != NL_INVALID; ++i) {
        result = nlWrite(socket, packet.data(), NL_MAX_PACKET_LENGTH);
    }
    EXPECT_EQ(result, NL_INVALID);
    // A write that times out is reported as a disconnect, and the stream is closed from then on.
    EXPECT_EQ(nlGetError(), NL_SOCK_DISCONNECT);
    EXPECT_EQ(nlWrite(socket, packet.data(), 10), NL_INVALID) << "the cut-off stream stays closed";
}

TEST(NlAddress, TextAndNames) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: refused
    };
    // Port 0 is left out of the text, and a name resolves to its address. An out-of-range port, an
    // empty port, a service name and an empty string are all refused.
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"},         {"10.1.2.3:26000", "10.1.2.3:26000"},
        {"192.168.0.255:0", "192.168.0.255"}, {"localhost:80", "127.0.0.1:80"},
        {"1.2.3.4:65536", nullptr},         {"1.2.3.4:", nullptr},
        {"localhost:http", nullptr},        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NLaddress address;
        const bool ok = nlGetAddrFromName(c.name, &address);
        EXPECT_EQ(ok, c.text != nullptr);
        if (!ok) {
            // A failed parse leaves the address marked invalid.
            EXPECT_FALSE(address.valid);
            continue;
        }
        char text[NL_MAX_STRING_LENGTH];
        EXPECT_STREQ(nlAddrToString(&address, text), c.text);
    }
    NLaddress address;
    ASSERT_TRUE(nlGetAddrFromName("127.0.0.1", &address));
    // A port set on a parsed address reads back unchanged.
    ASSERT_TRUE(nlSetAddrPort(&address, 4464));
    EXPECT_EQ(nlGetPortFromAddr(&address), 4464);
}

TEST_F(LayerTest, LocalAddressOfASocketBoundToAnyIsLoopback) {
    NLaddress any;
    ASSERT_TRUE(nlSetLocalAddr(&any));
    const NLsocket socket = nlOpen(0, NL_RELIABLE_PACKETS);
    NLaddress address;
    ASSERT_TRUE(nlGetLocalAddr(socket, &address));
    char text[NL_MAX_STRING_LENGTH];
    const std::string shown = nlAddrToString(&address, text);
    // rfind at position 0 tests for a prefix: a socket bound to any address shows up as loopback
    // with its port.
    EXPECT_EQ(shown.rfind("127.0.0.1:", 0), 0u) << shown;
    NLint count = 0;
    const NLaddress* all = nlGetAllLocalAddr(&count);
    ASSERT_GT(count, 0);
    EXPECT_TRUE(std::any_of(all, all + count, [](const NLaddress& a) { return a.host == 0x7F000001u && a.port == 0; }));
}

TEST(NlError, IsPerThread) {
    // Makes sure the layer is not initialized, so the open below fails and sets this thread's
    // error.
    nlShutdown();
    EXPECT_EQ(nlOpen(0, NL_RELIABLE), NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_NO_NETWORK);
    NLenum seen = NL_NO_NETWORK;
    // A new thread starts with no error, and this thread's error stays as it was.
    std::thread([&] { seen = nlGetError(); }).join();
    EXPECT_EQ(seen, NL_NO_ERROR);
    EXPECT_EQ(nlGetError(), NL_NO_NETWORK);
}

TEST(NlThread, JoinableThreadGivesItsResultAndMutexGuards) {
    NLmutex mutex = nullptr;
    ASSERT_TRUE(nlMutexInit(&mutex));
    struct Shared {
        NLmutex* mutex;
        int counter;
    } shared{&mutex, 0};
    // Each of the two threads adds 10000 under the mutex, so the total must be exactly 20000.
    auto work = [](void* data) -> void* {
        auto* s = static_cast<Shared*>(data);
        for (int i = 0; i < 10000; ++i) {
            nlMutexLock(s->mutex);
            ++s->counter;
            nlMutexUnlock(s->mutex);
        }
        // The returned pointer comes back through the join.
        return data;
    };
    const NLthreadID a = nlThreadCreate(work, &shared, NL_TRUE);
    const NLthreadID b = nlThreadCreate(work, &shared, NL_TRUE);
    void* result = nullptr;
    ASSERT_TRUE(nlThreadJoin(a, &result));
    EXPECT_EQ(result, &shared);
    ASSERT_TRUE(nlThreadJoin(b, nullptr));
    EXPECT_EQ(shared.counter, 20000);
    // A thread that has been joined cannot be joined again.
    EXPECT_FALSE(nlThreadJoin(a, nullptr));
    EXPECT_TRUE(nlMutexDestroy(&mutex));
    // Destroying the mutex also clears the handle.
    EXPECT_EQ(mutex, nullptr);
}

// Every allocation a joinable creation makes fails in turn: each failure is
// reported and starts no thread, and the program goes on.
TEST(NlThread, FailedCreationStartsNoThread) {
    // Static so the captureless lambda, passed as a plain function pointer, can still reach it.
    static std::atomic<int> runs{0};
    auto work = [](void*) -> void* {
        ++runs;
        return nullptr;
    };
    int failures = 0;
    // A budget of k lets k allocations succeed and fails the next one, so raising k moves the
    // failure through each allocation of the creation until the creation succeeds.
    for (int budget = 0; budget < 100; ++budget) {
        runs = 0;
        // The budget covers only the creation call, so the test's own allocations never fail.
        tAllocationBudget = budget;
        const NLthreadID thread = nlThreadCreate(work, nullptr, NL_TRUE);
        tAllocationBudget = -1;
        if (thread != NL_INVALID) {
            ASSERT_TRUE(nlThreadJoin(thread, nullptr));
            EXPECT_EQ(runs, 1);
            break;
        }
        ++failures;
        EXPECT_EQ(nlGetError(), NL_OUT_OF_MEMORY) << budget;
        // The pause gives a thread that was wrongly started time to run before runs is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(runs, 0) << budget;
    }
    EXPECT_GE(failures, 2);  // the record and the thread at least
}

// A poll with nothing to wait for returns, whatever its timeout says.
TEST_F(LayerTest, PollOfAnEmptyGroupReturnsAtOnce) {
    const NLint empty = nlGroupCreate();
    const NLint emptied = nlGroupCreate();  // its only socket closed
    const NLsocket closed = nlOpen(0, NL_RELIABLE_PACKETS);
    ASSERT_TRUE(nlGroupAddSocket(emptied, closed));
    ASSERT_TRUE(nlClose(closed));
    for (const NLint group : {empty, emptied}) {
        // Held through a shared pointer so the detached thread still has the promise if the test
        // gives up waiting.
        auto polled = std::make_shared<std::promise<NLint>>();
        std::thread([group, polled] {
            NLsocket ready[1];
            // A timeout of -1 means the poll waits with no time limit.
            polled->set_value(nlPollGroup(group, NL_READ_STATUS, ready, 1, -1));
        }).detach();
        std::future<NLint> result = polled->get_future();
        // The 2 s bound turns a poll that hangs into a test failure.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(2)), std::future_status::ready) << group;
        EXPECT_EQ(result.get(), 0);
    }
}

}  // namespace
