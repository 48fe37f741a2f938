/*
 * Tests the network session layer. They cover session port parsing, a host with two members in one
 * process, the commands on gNetSession, a host played by hand that checks frames and request tags
 * on the wire, misbehaving members, and one session spread over two processes. The fixtures supply
 * Host(), Member(), NewSession() and port_, and Host() records the listening port in port_.
 * ShortWaits shortens a session's reply wait so that requests expected to fail return quickly.
 * Player ids are given out in order of creation from 101, and each member's hidden requester takes
 * an id when it joins.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "net/http_download.h"
#include "net/net_session_thread.h"
#include "session_fixture.h"
#include "support/child_process.h"

namespace {

using namespace nettest;

// Traced from the cases: text that is empty, not a number, zero or negative gives 26000; "1234.9"
// is cut to 1234; 70000 wraps to 70000 − 65536 = 4464.
TEST(SessionPortTest, NumbersInText) {
    const struct {
        const char* text;
        uint16_t port;
    } cases[] = {{"", 26000}, {"-3", 26000}, {"0", 26000}, {"abc", 26000}, {"1234.9", 1234}, {"70000", 4464}};
    for (const auto& c : cases) EXPECT_EQ(SessionPort(Text(c.text)), c.port) << c.text;
}

class NetSessionTest : public SessionTest {};

// Host, two members, players, queries, messages, a member leaving and the
// host ending, all in this process.
TEST_F(NetSessionTest, HostAndTwoMembers) {
    NetSession& host = Host();
    EXPECT_EQ(Str(NetCreatePlayer(host, Text("hal"))), "101");
    NetSession& ann = Member();  // its hidden requester is 102
    NetSession& bob = Member();  // 103
    // Ann's requester takes 102 and Bob's takes 103 when each joins, so the visible players
    // created afterwards get 104 and 105.
    EXPECT_EQ(ann.defaultPlayerId, 102);
    EXPECT_EQ(bob.defaultPlayerId, 103);
    EXPECT_EQ(Str(NetCreatePlayer(ann, Text("ann"))), "104");
    EXPECT_EQ(Str(NetCreatePlayer(bob, Text("bob"))), "105");

    // Hidden requesters are neither counted nor listed.
    EXPECT_EQ(NetPlayerCount(ann), 3.0);
    const struct {
        double index;
        const char* id;
    } listed[] = {{0, "101"}, {1, "104"}, {2, "105"}, {3, "0"}, {-5, "101"}};
    for (const auto& entry : listed) EXPECT_EQ(Str(NetPlayerIdAt(ann, entry.index)), entry.id) << entry.index;
    EXPECT_EQ(Str(NetPlayerName(bob, Text("104"))), "ann");

    // In order, to the addressee only.
    EXPECT_EQ(NetSendMessage(ann, Text("104"), Text("105"), Text("one")), 1.0);
    EXPECT_EQ(NetSendMessage(ann, Text("104"), Text("105"), Text("two")), 1.0);
    EXPECT_EQ(NextMessage(bob, 105), "one");
    // Reading a message sets the last sender, which the command reports.
    EXPECT_EQ(Str(CmdNetLastSender()), "104");
    EXPECT_EQ(NextMessage(bob, 105), "two");
    EXPECT_EQ(NetSendMessage(host, Text("101"), Text("104"), Text("hi ann")), 1.0);
    EXPECT_EQ(NextMessage(ann, 104), "hi ann");
    EXPECT_EQ(Str(CmdNetLastSender()), "101");

    // Addressee 0: every player but the sender.
    EXPECT_EQ(NetSendMessage(bob, Text("105"), Text("0"), Text("all")), 1.0);
    EXPECT_EQ(NextMessage(host, 101), "all");
    EXPECT_EQ(NextMessage(ann, 104), "all");
    // A broadcast skips its sender, so Bob's own queue stays empty.
    EXPECT_EQ(Str(NetReadMessage(bob, Text("105"))), "");
    EXPECT_EQ(Str(CmdNetLastSender()), "105");  // an empty read leaves it

    EXPECT_EQ(NetSendLeave(ann, Text("104")), 1.0);
    EXPECT_TRUE(WaitFor([&] { return NetPlayerCount(bob) == 2.0; }));
    // With 104 gone the visible list is 101, 105, so index 1 is 105. Ann's hidden requester 102 is
    // still there but not counted.
    EXPECT_EQ(Str(NetPlayerIdAt(bob, 1)), "105");

    // The host ends: the member's requests fail.
    ResetSession(host);
    ShortWaits(bob);
    EXPECT_EQ(NetPlayerCount(bob), 0.0);
    EXPECT_EQ(Str(NetPlayerIdAt(bob, 0)), "0");
    EXPECT_EQ(Str(NetPlayerName(bob, Text("105"))), "NO_DATA");
    EXPECT_EQ(Str(NetCreatePlayer(bob, Text("late"))), "-1");
}

TEST_F(NetSessionTest, UnknownOrEmptyNamesGetNoAnswer) {
    NetSession& host = Host();
    NetSession& member = Member();
    // The member joined first, so its requester holds 101 and hal gets 102.
    EXPECT_EQ(Str(NetCreatePlayer(host, Text("hal"))), "102");
    ShortWaits(member);
    EXPECT_EQ(Str(NetPlayerName(member, Text("999"))), "NO_DATA");
    EXPECT_EQ(Str(NetPlayerName(member, Text("101"))), "NO_DATA");  // the hidden requester has no name
}

// The commands on gNetSession, without a session and with one.
class CommandTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // A fresh session object for each test, so the commands find one with no session running.
        gNetSession = new NetSession;
    }
    void TearDown() override {
        delete gNetSession;
        SessionTest::TearDown();
    }
};

TEST_F(CommandTest, WithoutSessionResultsAreFailures) {
    ShortWaits(*gNetSession);
    // Set beforehand so the empty read below can be seen to leave it unchanged.
    gLastSender = 77;
    EXPECT_EQ(Str(CmdNetCreatePlayer(Text("x"))), "-1");
    EXPECT_EQ(CmdNetPlayerCount(), 0.0);
    EXPECT_EQ(Str(CmdNetPlayerIdAt(0)), "0");
    EXPECT_EQ(Str(CmdNetPlayerName(Text("101"))), "NO_DATA");
    EXPECT_EQ(CmdNetSendMessage(Text("101"), Text("0"), Text("hi")), 0.0);
    EXPECT_EQ(CmdNetSendLeave(Text("101")), 1.0);
    EXPECT_EQ(Str(CmdNetReadMessage(Text("101"))), "");
    EXPECT_EQ(Str(CmdNetLastSender()), "77");
    EXPECT_EQ(CmdNetJoin(Text("127.0.0.1"), Text("1")), 0.0);  // nobody listens on port 1
    EXPECT_EQ(gNetSession->threadRunning, 0);
}

TEST_F(CommandTest, HostCountsItsRequesterOutAndAddressListingEndsSession) {
    // A port that was free a moment ago.
    NLushort port = 0;
    nlClose(Listen(NL_RELIABLE_PACKETS, port));
    // The created player gets 101 while the requester is 102, so the count of 1 shows that the
    // requester is left out.
    ASSERT_EQ(CmdNetHost(Text(port)), 1.0);
    EXPECT_EQ(Str(CmdNetCreatePlayer(Text("me"))), "101");
    EXPECT_EQ(CmdNetPlayerCount(), 1.0);  // made the hidden requester 102 first
    EXPECT_EQ(gNetSession->defaultPlayerId, 102);

    // Listing the local addresses ends the session. The thread stops, the listen socket is reset
    // to −1, the player table is cleared and nothing accepts on the port any more.
    CmdNetLocalAddresses();
    EXPECT_EQ(gNetSession->threadRunning, 0);
    EXPECT_EQ(gNetSession->listenSocket, -1);
    EXPECT_TRUE(gNetSession->players.empty());
    EXPECT_FALSE(RawPeer::Connect(port).Ok());
}

// A host played by hand: what the commands put on the wire, and answers
// that come too late.
class RawHostTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Sets port_, so JoinWith connects the member to this listener.
        rawListener_ = ListenOnLoopback(port_, 1);
        ASSERT_GE(rawListener_, 0);
    }
    void TearDown() override {
        // The script thread is joined before the fixture's teardown and before its listener is
        // closed, so it cannot outlive either.
        if (script_.joinable()) script_.join();
        SessionTest::TearDown();
        close(rawListener_);
    }

    // Joins member to the raw host, whose side runs script after answering
    // the requester's creation (id 50) and the join.
    void JoinWith(NetSession& member, std::function<void(RawPeer&)> script) {
        // The host's side: it waits up to 5 s for the connection, then answers the two join
        // frames. Each answer echoes the request's tag, which is how the member matches answers to
        // its requests.
        script_ = std::thread([this, script = std::move(script)] {
            pollfd waiting{rawListener_, POLLIN, 0};
            if (poll(&waiting, 1, 5000) != 1) return;
            RawPeer peer(accept(rawListener_, nullptr, nullptr));
            FrameBuffer frame{};
            if (!ReadWireFrame(peer, frame)) return;
            peer.Send(WireFrame(kPacketPlayerId, 50, 0, {}, FrameRequestTag(frame)));
            if (!ReadWireFrame(peer, frame)) return;
            peer.Send(WireFrame(kPacketJoin, 50, 0, Int32Payload(1), FrameRequestTag(frame)));
            script(peer);
        });
        // Returns once both answers have arrived, so the script runs only after the join.
        ASSERT_TRUE(JoinSession(member, "127.0.0.1", port_));
    }

    int rawListener_ = -1;
    std::thread script_;
};

TEST_F(RawHostTest, CommandFramesOnTheWire) {
    NetSession& member = NewSession();
    // Hands the frames from the script thread to the test. get() below waits until three frames
    // have been read.
    std::promise<std::vector<PacketHeader>> seen;
    JoinWith(member, [&](RawPeer& peer) {
        std::vector<PacketHeader> headers;
        FrameBuffer frame{};
        for (int i = 0; i < 3 && ReadWireFrame(peer, frame); ++i) headers.push_back(ReadPacketHeader(frame));
        seen.set_value(headers);
    });
    EXPECT_EQ(NetSendMessage(member, Text("7"), Text("0"), Text("to all")), 1.0);
    EXPECT_EQ(NetSendMessage(member, Text("7"), Text("105"), Text("to one")), 1.0);
    // Id −1 sends nothing, so the third frame read is the leave of 7.
    EXPECT_EQ(NetSendLeave(member, Text("-1")), 1.0);  // sends nothing
    EXPECT_EQ(NetSendLeave(member, Text("7")), 1.0);
    const std::vector<PacketHeader> headers = seen.get_future().get();
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0].type, kPacketText);
    // Addressee 0 in the command goes out as −1 on the wire. The length 6 is the size of "to all".
    EXPECT_EQ(headers[0].toId, -1);
    EXPECT_EQ(headers[0].fromId, 7);
    EXPECT_EQ(headers[0].length, 6u);
    EXPECT_EQ(headers[1].toId, 105);
    EXPECT_EQ(headers[2].type, kPacketLeave);
    EXPECT_EQ(headers[2].fromId, 7);
}

TEST_F(RawHostTest, LateReplyIsNotTakenForTheNextRequest) {
    NetSession& member = NewSession();
    JoinWith(member, [](RawPeer& peer) {
        FrameBuffer first{};
        FrameBuffer second{};
        // Both requests are read before either is answered, so the answer to the first comes late.
        if (!ReadWireFrame(peer, first) || !ReadWireFrame(peer, second)) return;
        // The first request's answer arrives just before the second's.
        peer.Send(WireFrame(kPacketPlayerCount, 50, 0, Int32Payload(7), FrameRequestTag(first)));
        peer.Send(WireFrame(kPacketPlayerCount, 50, 0, Int32Payload(3), FrameRequestTag(second)));
    });
    // The first count gives up quickly and yields 0. Its late answer, 7, carries the old tag and
    // must be skipped, so the second count gets 3.
    ShortWaits(member);
    EXPECT_EQ(NetPlayerCount(member), 0.0);
    member.replyWaitMs = kReplyWaitMs;
    EXPECT_EQ(NetPlayerCount(member), 3.0);
}

TEST_F(RawHostTest, IdForNoWaitingPlayerIsGivenBack) {
    NetSession& member = NewSession();
    std::promise<PacketHeader> leave;
    std::promise<void> sent;
    JoinWith(member, [&](RawPeer& peer) {
        // The tag matches no waiting creation, so the member sends a leave for 60 to give the id
        // back.
        peer.Send(WireFrame(kPacketPlayerId, 60, 0, {}, 999));  // no request has this number
        FrameBuffer frame{};
        leave.set_value(ReadWireFrame(peer, frame) ? ReadPacketHeader(frame) : PacketHeader{});
        // The next creation is answered only after the test has checked the leave. The frame read
        // next is therefore the creation request, and its answer 61 goes back with that request's
        // tag.
        sent.get_future().wait();
        if (!ReadWireFrame(peer, frame)) return;
        peer.Send(WireFrame(kPacketPlayerId, 61, 0, {}, FrameRequestTag(frame)));
    });
    const PacketHeader header = leave.get_future().get();
    EXPECT_EQ(header.type, kPacketLeave);
    EXPECT_EQ(header.fromId, 60);
    sent.set_value();
    EXPECT_EQ(Str(NetCreatePlayer(member, Text("next"))), "61");
}

// Members that misbehave.
class HostileTest : public SessionTest {};

TEST_F(HostileTest, ConnectionBeyondTheLastPollSlotIsRefused) {
    NetSession& host = Host();  // its own connection takes one slot
    std::vector<RawPeer> peers;
    // Peer i gets kFirstPlayerId + i − 1. With the host's connection counted, kMaxConnections
    // connections fill every slot.
    for (int32_t i = 1; i < kMaxConnections; ++i) {
        peers.push_back(RawPeer::Connect(port_));
        ASSERT_EQ(RawCreatePlayer(peers.back(), "p"), kFirstPlayerId + i - 1) << i;
    }
    RawPeer extra = RawPeer::Connect(port_);
    ASSERT_TRUE(extra.Ok());
    // The host closes the extra connection. Only the raw peers' players are counted.
    EXPECT_TRUE(ConnectionEnds(extra));
    EXPECT_EQ(NetPlayerCount(host), static_cast<double>(kMaxConnections - 1));
}

TEST_F(HostileTest, NoMemberSpeaksForAnother) {
    NetSession& host = Host();
    EXPECT_EQ(Str(NetCreatePlayer(host, Text("hal"))), "101");
    NetSession& member = Member();  // 102
    EXPECT_EQ(Str(NetCreatePlayer(member, Text("ann"))), "103");
    RawPeer eve = RawPeer::Connect(port_);
    const int32_t eveId = RawCreatePlayer(eve, "eve");
    ASSERT_EQ(eveId, 104);

    // Each of these three frames claims Ann's id 103 as sender and must be dropped. Only the last,
    // sent under Eve's own id, is delivered.
    ASSERT_TRUE(eve.Send(WireFrame(kPacketText, 101, 103, TextPayload("forged"))));
    ASSERT_TRUE(eve.Send(WireFrame(kPacketLeave, 0, 103, {})));
    ASSERT_TRUE(eve.Send(WireFrame(kPacketPlayerCount, 0, 103, {})));
    ASSERT_TRUE(eve.Send(WireFrame(kPacketText, 101, eveId, TextPayload("genuine"))));
    EXPECT_EQ(NextMessage(host, 101), "genuine");
    EXPECT_EQ(gLastSender, eveId);
    EXPECT_EQ(Str(NetPlayerName(host, Text("103"))), "ann");
    // The three visible players are hal, ann and eve. Ann's player survived the forged leave.
    EXPECT_EQ(NetPlayerCount(member), 3.0);
    EXPECT_TRUE(eve.Quiet(50));  // no answer came to eve for ann's request
}

TEST_F(HostileTest, LostConnectionRemovesAllItsPlayers) {
    NetSession& host = Host();
    RawPeer peer = RawPeer::Connect(port_);
    EXPECT_GT(RawCreatePlayer(peer, "one"), 0);
    EXPECT_GT(RawCreatePlayer(peer, "two"), 0);
    EXPECT_EQ(NetPlayerCount(host), 2.0);
    // Dropping the connection must remove both of its players, not just one.
    peer.Reset();
    EXPECT_TRUE(WaitFor([&] { return NetPlayerCount(host) == 0.0; }));
}

TEST_F(HostileTest, FloodKeepsTheNewestMessages) {
    NetSession& host = Host();
    const int32_t hal = CreateLocalPlayer(host, "hal", 0);
    RawPeer peer = RawPeer::Connect(port_);
    const int32_t eve = RawCreatePlayer(peer, "eve");
    ASSERT_GT(eve, 0);
    constexpr int kSent = 1000;
    for (int i = 0; i < kSent; ++i) {
        ASSERT_TRUE(peer.Send(WireFrame(kPacketText, hal, eve, TextPayload("m" + std::to_string(i)))));
    }
    // Answered only after every message before it was handled.
    EXPECT_GT(RawCreatePlayer(peer, "end"), 0);
    // Only the newest kMaxQueuedMessages are kept, so reading starts at m(1000 −
    // kMaxQueuedMessages) and ends at m999.
    const int first = kSent - static_cast<int>(kMaxQueuedMessages);
    for (int i = first; i < kSent; ++i) ASSERT_EQ(Str(NetReadMessage(host, Text(hal))), "m" + std::to_string(i));
    EXPECT_EQ(Str(NetReadMessage(host, Text(hal))), "");
}

TEST_F(HostileTest, HostOutlivesRunningOutOfDescriptors) {
    NetSession& host = Host();
    // Answered once the host's own connection is accepted.
    ASSERT_EQ(CreateLocalPlayer(host, "early", 0), kFirstPlayerId);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor, and the limit is set to it. From then on any new
    // descriptor fails, including the host's accept. The socket was made before the limit, and
    // connect needs no new descriptor.
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const sockaddr_in sa = Loopback(port_);
    const int connected = connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    // The connection waits to be accepted. A local player's creation is
    // answered through a whole round of the session thread, whose accept
    // then fails for want of a descriptor.
    const int32_t witness = CreateLocalPlayer(host, "witness", 0);
    // The limit is restored before any assertion, so a failure cannot leave the process short of
    // descriptors.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(connected, 0);
    ASSERT_EQ(witness, kFirstPlayerId + 1);
    RawPeer peer(fd);
    // Once descriptors are free again, the connection left waiting is accepted and served, and it
    // gets the third id.
    EXPECT_EQ(RawCreatePlayer(peer, "patient"), kFirstPlayerId + 2);
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ(host.threadRunning, 1);
}

// Repeated starts, each followed at once by a stop. Even rounds stop the thread explicitly; odd
// rounds leave it to destruction.
TEST_F(HostileTest, StopRightAfterStart) {
    for (int i = 0; i < 100; ++i) {
        auto session = std::make_unique<NetSession>();
        ASSERT_TRUE(HostSession(*session, 0));
        if (i % 2 == 0) {
            StopSessionThread(*session);
            std::lock_guard<std::mutex> lock(session->mutex);
            ASSERT_EQ(session->threadRunning, 0);
        }
        session.reset();  // the other half: teardown stops it
    }
}

// The same session across two processes: this process hosts, a copy of the
// test program joins as the member.
TEST_F(NetSessionTest, AcrossTwoProcesses) {
    NetSession& host = Host();
    ASSERT_EQ(Str(NetCreatePlayer(host, Text("hal"))), "101");
    // Runs this same test program as a child, limited to the disabled member test, with the port
    // passed in the environment and a limit of 20.0.
    std::future<ChildResult> member = std::async(std::launch::async, [port = port_] {
        return RunChild(std::filesystem::read_symlink("/proc/self/exe").string(),
                        {"--gtest_filter=SessionMemberProcess.DISABLED_JoinsTalksAndLeaves",
                         "--gtest_also_run_disabled_tests"},
                        {{"PRESS_TEST_SESSION_PORT", std::to_string(port)}}, 20.0);
    });
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls hal's queue until the child's message arrives or 20 s pass.
    while (text.empty() && std::chrono::steady_clock::now() < deadline) {
        text = Str(NetReadMessage(host, Text(101)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(text, "hello hal");
    EXPECT_EQ(gLastSender, 103);  // the member's requester is 102
    // The answer goes to whichever player sent the greeting.
    EXPECT_EQ(NetSendMessage(host, Text("101"), Text(gLastSender), Text("hello remote")), 1.0);
    const ChildResult result = member.get();
    EXPECT_EQ(result.status, 0) << result.output;
    // After the child leaves, only hal is left.
    EXPECT_TRUE(WaitFor([&] { return NetPlayerCount(host) == 1.0; }));
}

// Run only by the test above, in a process of its own.
class SessionMemberProcess : public SessionTest {};

TEST_F(SessionMemberProcess, DISABLED_JoinsTalksAndLeaves) {
    const char* port = std::getenv("PRESS_TEST_SESSION_PORT");
    // The variable is set only by AcrossTwoProcesses, so a run without it is skipped.
    if (port == nullptr) GTEST_SKIP() << "run by AcrossTwoProcesses";
    port_ = static_cast<NLushort>(std::atoi(port));
    NetSession& member = Member();
    const int32_t me = CreateLocalPlayer(member, "remote", 0);
    // hal holds 101 and this member's requester takes 102 at join, so the first player this member
    // creates is 103.
    ASSERT_EQ(me, 103);
    EXPECT_EQ(Str(NetPlayerIdAt(member, 0)), "101");
    EXPECT_EQ(Str(NetPlayerName(member, Text("101"))), "hal");
    EXPECT_EQ(NetSendMessage(member, Text(me), Text("101"), Text("hello hal")), 1.0);
    EXPECT_EQ(NextMessage(member, me), "hello remote");
    EXPECT_EQ(gLastSender, 101);
    EXPECT_EQ(NetSendLeave(member, Text(me)), 1.0);
}

}  // namespace
