// Our members and our host against a host and a member that speak the
// session protocol literally (literal_peer.h): no request numbers, answers
// found by type and player id.
#include <gtest/gtest.h>

#include <memory>

#include "literal_peer.h"
#include "session_fixture.h"

namespace {

using namespace nettest;

using InteropTest = SessionTest;

// Two of our members join, make players, ask, talk and leave: with a
// literal host and with ours, the same results.
TEST_F(InteropTest, OurMembersWithEitherHost) {
    for (const bool literalHost : {true, false}) {
        SCOPED_TRACE(literalHost ? "literal host" : "our host");
        std::unique_ptr<literal::Host> other;
        if (literalHost) {
            other = std::make_unique<literal::Host>();
            port_ = other->Port();
        } else {
            Host();
        }
        NetSession& ann = Member();  // the requester takes the first id
        EXPECT_EQ(ann.defaultPlayerId, 101);
        EXPECT_EQ(Str(NetCreatePlayer(ann, Text("ann"))), "102");
        NetSession& bob = Member();
        EXPECT_EQ(bob.defaultPlayerId, 103);
        EXPECT_EQ(Str(NetCreatePlayer(bob, Text("bob"))), "104");

        EXPECT_EQ(NetPlayerCount(ann), 2.0);
        const struct {
            double index;
            const char* id;
        } listed[] = {{0, "102"}, {1, "104"}, {2, "0"}, {-1, "102"}};
        for (const auto& entry : listed) EXPECT_EQ(Str(NetPlayerIdAt(ann, entry.index)), entry.id) << entry.index;
        EXPECT_EQ(Str(NetPlayerName(bob, Text("102"))), "ann");
        ShortWaits(bob);
        EXPECT_EQ(Str(NetPlayerName(bob, Text("999"))), "NO_DATA");
        bob.replyWaitMs = kReplyWaitMs;

        EXPECT_EQ(NetSendMessage(ann, Text("102"), Text("104"), Text("hi bob")), 1.0);
        EXPECT_EQ(NextMessage(bob, 104), "hi bob");
        EXPECT_EQ(gLastSender, 102);
        EXPECT_EQ(NetSendMessage(bob, Text("104"), Text("0"), Text("all")), 1.0);
        EXPECT_EQ(NextMessage(ann, 102), "all");
        EXPECT_EQ(Str(NetReadMessage(bob, Text("104"))), "");

        EXPECT_EQ(NetSendLeave(ann, Text("102")), 1.0);
        EXPECT_TRUE(WaitFor([&] { return NetPlayerCount(bob) == 1.0; }));
        EXPECT_EQ(Str(NetPlayerIdAt(bob, 0)), "104");
        EndSessions();
    }
}

// A literal member in a session our host runs with a player of its own.
TEST_F(InteropTest, LiteralMemberWithOurHost) {
    NetSession& host = Host();
    ASSERT_EQ(Str(NetCreatePlayer(host, Text("hal"))), "101");
    literal::Member eve(port_);
    ASSERT_TRUE(eve.Join());
    EXPECT_EQ(eve.Requester(), 102);
    EXPECT_EQ(eve.CreatePlayer("eve"), 103);
    EXPECT_EQ(eve.Count(), 2);
    EXPECT_EQ(eve.IdAt(1), 103);
    EXPECT_EQ(eve.Name(101), "hal");
    EXPECT_EQ(eve.Name(999, 100), std::nullopt);

    ASSERT_TRUE(eve.SendText(103, 101, "hi hal"));
    EXPECT_EQ(NextMessage(host, 101), "hi hal");
    EXPECT_EQ(gLastSender, 103);
    EXPECT_EQ(NetSendMessage(host, Text("101"), Text("103"), Text("hi eve")), 1.0);
    EXPECT_EQ(NetSendMessage(host, Text("101"), Text("0"), Text("all")), 1.0);
    for (const char* expected : {"hi eve", "all"}) {
        const std::optional<literal::Frame> got = eve.ReadText(103);
        ASSERT_TRUE(got.has_value()) << expected;
        EXPECT_EQ(literal::Text(*got), expected);
        EXPECT_EQ(got->fromId, 101);
    }
    EXPECT_EQ(eve.MisSized(), 0);

    ASSERT_TRUE(eve.Leave(103));
    EXPECT_TRUE(WaitFor([&] { return NetPlayerCount(host) == 1.0; }));
}

}  // namespace
